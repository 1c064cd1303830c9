/*
 * Puts identity properties into the global property table, with each static registration holding a
 * reference on the registries for its lifetime.
 */
#include "registries/property_registration.h"

#include "registries/global_registries.h"

PropertyRegistration::PropertyRegistration(const char16_t* key, const char16_t* value)
{
    // Must come first: propertyTable is null until the first registration acquires the registries.
    acquireRegistries();
    RegisterProperty(BString(key), BString(value));
}

PropertyRegistration::~PropertyRegistration() { releaseRegistries(); }

void RegisterProperty(const BString& key, const BString& value)
{
    BString upper(key);
    upper.MakeUpper();
    MutexLock lock(propertyTable->mutex());
    propertyTable->setAt(upper, value);
}
