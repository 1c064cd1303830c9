// The plug-in's identity properties, registered at load by static objects of its module and
// read back by Get (see boundary/properties.h for the keys Get computes itself).
#pragma once

#include "foundation/bstring.h"

// A static registration object: one per identity property, constructed at load in
// definition order, before the command registrations.
class PropertyRegistration {
public:
    PropertyRegistration(const char16_t* key, const char16_t* value);
    ~PropertyRegistration();
    PropertyRegistration(const PropertyRegistration&) = delete;
    PropertyRegistration& operator=(const PropertyRegistration&) = delete;
};

// Adds or replaces a property; keys are stored upper-cased, so lookups ignore case.
void RegisterProperty(const BString& key, const BString& value);
