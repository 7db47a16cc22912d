// Every framework object alive in the process, by address, so that handles handed in through the
// flat interface are tested before anything reads them: a freed, foreign or made-up address is
// refused instead of being dereferenced.
#pragma once

namespace OxaDaq {

class COxaObject;

// The object at `address` when a framework object lives there, else null. The answer holds only
// while nothing destroys the object meanwhile, which a handle's owner must not do during a call.
[[nodiscard]] COxaObject* FindLiveObject(const void* address);

}  // namespace OxaDaq
