#pragma once

#include <QLatin1String>

namespace tessivar {

// Names an object after its member, as tests and style sheets find it; returns it, so a
// control is named where it is made.
template <class O> O *named(O *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

} // namespace tessivar
