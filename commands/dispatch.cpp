// Request dispatch: parse, resolve, refuse or hand the request to a worker, and for a
// synchronous call wait for it and return its collected results. Portable: the platforms
// differ only in how a worker starts (worker_threads_*.cpp) and in how it tells the waiting
// caller that it is done (platform/worker_completion.h).
#include "commands/dispatch.h"

#include <utility>

#include "commands/command_registry.h"
#include "commands/request_parser.h"
#include "commands/result_codes.h"
#include "commands/worker_threads.h"
#include "platform/worker_completion.h"
#include "registries/global_registries.h"
#include "registries/instances.h"

namespace {
// Replaces the value of every argument of a file parameter by its path-alias expansion.
void expandFileArguments(CommandRequest& request)
{
    ArgumentTable& arguments = request.arguments;
    const CommandInfo& command = request.registration->info();
    // The expansion walks the path-alias table, so it runs outside the arguments' mutex;
    // replacing a value in place leaves the walk's position valid.
    arguments.walkCopies([](const ArgumentTable::TableNode& node) { return std::make_pair(node.key, node.value); },
                         [&](const std::pair<BString, BString>& argument) {
                             const ParameterInfo* parameter = findParameter(command, argument.first);
                             if (parameter == nullptr || parameter->filespec == 0)
                                 return true;
                             BString expanded = expandPathAliases(argument.second);
                             MutexLock lock(arguments.mutex());
                             arguments.setAt(argument.first, std::move(expanded));
                             return true;
                         });
}

}

std::int32_t dispatchRequest(const char16_t* request, std::int32_t* resultSlot, SysString* resultText)
{
    if (request == nullptr)
        return 0;
    const bool synchronous = resultText != nullptr;

    auto context = std::make_unique<CommandContext>(resultSlot);
    const ParsedRequest parsed = parseRequest(request, context->request());

    InstanceRef instance = findInstance(normaliseKey(parsed.alias));
    if (!instance) {
        context->reportCode(kAliasNotFound);
        return 0;
    }
    CommandHandler handler;
    if (!findHandler(parsed.command, handler)) {
        context->reportCode(kCommandNotFound);
        return 0;
    }
    if (synchronous && handler.asyncOnly != 0) {
        context->reportCode(kAsyncOnly);
        return 0;
    }
    CommandRequest& commandRequest = context->request();
    commandRequest.registration = findRegistration(parsed.command);
    if (commandRequest.registration != nullptr)
        expandFileArguments(commandRequest);

    WorkerCompletion completion;
    std::unique_ptr<ResultCollector> collector;
    if (synchronous) {
        completion = WorkerCompletion::create();
        if (!completion) {
            // Without a completion there is nothing to wait for, and the worker would write
            // into a call that has returned: answer as for a thread that could not start.
            context->reportCode(kResourceError);
            BString(u"0000000000").DetachInto(resultText);
            return kResourceError;
        }
        collector = std::make_unique<ResultCollector>();
        commandRequest.collector = collector.get();
    }

    auto job = std::make_unique<WorkerJob>();
    job->handler = handler.handler;
    job->instance = std::move(instance);
    job->context = std::move(context);
    job->completion = synchronous ? &completion : nullptr;
    const std::int32_t result = startWorker(std::move(job)) != 0 ? 0 : kResourceError;

    if (synchronous) {
        completion.wait();
        completion = WorkerCompletion();
        collectResults(*collector).DetachInto(resultText);
    }
    return result;
}

std::int32_t dispatchAsync(const char16_t* request) { return dispatchRequest(request, nullptr, nullptr); }

std::int32_t dispatchSync(const char16_t* request, SysString* resultText)
{
    std::int32_t result = 0;
    if (resultText != nullptr) {
        dispatchRequest(request, &result, resultText);
        return result;
    }
    // No place for the results: still wait for the handler, so that no worker ever writes
    // into `result` after this call has returned, and drop what it collected.
    SysString dropped = nullptr;
    dispatchRequest(request, &result, &dropped);
    BString discarded;
    discarded.Attach(dropped);
    return result;
}
