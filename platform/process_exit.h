// Whether the library is being detached because the process is exiting. Then every other
// thread is already gone: teardown must not wait for anything, nor send to windows whose
// threads have been killed, nor clean up what the process's end reclaims anyway.
#pragma once

void markProcessExiting();
bool processIsExiting();
