#pragma once

#include <set>

namespace GuiTest
{
    // Every live copy of a capture registers itself, so a callback can tell
    // whether it runs from a live copy or from the remains of a deleted owner
    // (a dialog, a click catcher).
    struct CaptureProbe
    {
        CaptureProbe()                     { live().insert (this); }
        CaptureProbe (const CaptureProbe&) { live().insert (this); }
        CaptureProbe& operator= (const CaptureProbe&) { return *this; }
        ~CaptureProbe()                    { live().erase (this); }

        bool isLive() const { return live().count (this) > 0; }

        static std::set<const CaptureProbe*>& live()
        {
            static std::set<const CaptureProbe*> addresses;
            return addresses;
        }
    };
}
