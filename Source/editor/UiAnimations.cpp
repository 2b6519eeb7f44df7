/*
 * Keeps three process-wide registries (hover amounts, click flashes, text or colour crossfades),
 * each a vector with at most one entry per component, found by a linear search on the component's
 * address. Start and set calls write entries and repaint; getters compute the current value from
 * the entry and the clock; the tick functions repaint running components and erase entries whose
 * component is gone or whose animation ended. HoverFader is a separate, self-timed path: it lives
 * in a component property and publishes its value in another.
 */
#include "UiAnimations.h"

#include <vector>

namespace
{
    // A tick steps the amount by elapsed / 0.15, so a 16 ms tick moves it about 0.107 and a full
    // fade takes about ten ticks.
    constexpr double fullHoverFadeSeconds = 0.15;
    constexpr juce::uint32 flashRiseMs = 50;
    constexpr juce::uint32 flashFallMs = 300;
    // Hover changes no larger than this cause no repaint; HoverFader snaps to its target once
    // within it.
    constexpr float settleThreshold = 0.001f;

    // amount moves toward 1 while the enabled component is hovered or latched, and toward 0
    // otherwise.
    struct UiHoverEntry
    {
        juce::WeakReference<juce::Component> component;
        bool includeChildren = false;
        bool latched = false;
        float amount = 0.0f;
    };

    // Times are millisecond-counter values; a start of 0 means "none".
    struct UiClickFlashEntry
    {
        juce::WeakReference<juce::Component> component;
        juce::uint32 startMs = 0;
        // Defaults only; startClickFlash sets both times again on each start.
        juce::uint32 holdMs = flashRiseMs;
        juce::uint32 fadeMs = flashFallMs;
    };

    struct UiCrossfadeEntry
    {
        juce::WeakReference<juce::Component> component;
        juce::uint32 startMs = 0;
        juce::uint32 durationMs = 1;
        juce::Colour fromColour, toColour;
        juce::String oldText, newText;
        // Only entries with this set answer getTextCrossfade.
        bool isText = false;
    };

    // Process-wide, message thread only: every open editor shares them.
    std::vector<UiHoverEntry>& hoverEntries()
    {
        static std::vector<UiHoverEntry> entries;
        return entries;
    }

    std::vector<UiClickFlashEntry>& flashEntries()
    {
        static std::vector<UiClickFlashEntry> entries;
        return entries;
    }

    std::vector<UiCrossfadeEntry>& crossfadeEntries()
    {
        static std::vector<UiCrossfadeEntry> entries;
        return entries;
    }

    // Empty unless set for testing, in which case now() uses the real millisecond counter.
    std::function<juce::uint32()>& clockOverride()
    {
        static std::function<juce::uint32()> clock;
        return clock;
    }

    juce::uint32 now()
    {
        auto& clock = clockOverride();
        return clock ? clock() : juce::Time::getMillisecondCounter();
    }

    // A start time for a new flash or crossfade. The counter passes 0 once every
    // 49 days; 0 is reserved for "none", so that instant counts as 1 ms later.
    juce::uint32 startTime()
    {
        return juce::jmax ((juce::uint32) 1, now());
    }

    // Differences of wrapping counters stay right as unsigned values.
    juce::uint32 elapsedSince (juce::uint32 startMs)
    {
        // Example: a start of 0xFFFFFFF0 and a now of 0x10 give 0x20, that is 32 ms.
        return now() - startMs;
    }

    // An entry whose component is gone yields nullptr from its weak reference, so it never matches
    // a live component, even one at the same address.
    template <typename Entry>
    Entry* findEntry (std::vector<Entry>& entries, const juce::Component& component)
    {
        for (auto& entry : entries)
            if (entry.component.get() == &component)
                return &entry;

        return nullptr;
    }

    template <typename Entry>
    Entry& findOrAddEntry (std::vector<Entry>& entries, juce::Component& component)
    {
        // Reuses the component's entry, keeping one per registry; push_back may move the vector,
        // so a returned reference lasts only until the next entry is added.
        if (auto* existing = findEntry (entries, component))
            return *existing;

        entries.push_back ({});
        entries.back().component = &component;
        return entries.back();
    }

    // Linear rise then linear fall. With 50 ms and 300 ms: 25 ms gives 0.5, 50 ms gives 1.0, 200
    // ms gives 1 - 150/300 = 0.5, and 350 ms or later gives 0.
    float flashLevel (const UiClickFlashEntry& entry)
    {
        if (entry.startMs == 0)
            return 0.0f;

        auto elapsed = elapsedSince (entry.startMs);

        if (elapsed == 0 || elapsed >= entry.holdMs + entry.fadeMs)
            return 0.0f;

        auto level = elapsed < entry.holdMs
                         ? (float) elapsed / (float) entry.holdMs
                         : 1.0f - (float) (elapsed - entry.holdMs) / (float) entry.fadeMs;

        return juce::jlimit (0.0f, 1.0f, level);
    }

    bool isRunning (const UiCrossfadeEntry& entry)
    {
        // An entry with no start never runs; a running one stops once its duration has elapsed.
        return entry.startMs != 0 && elapsedSince (entry.startMs) < entry.durationMs;
    }

    float crossfadeProgress (const UiCrossfadeEntry& entry)
    {
        // Guards the division; durations set through crossfadeDuration are at least 1.
        if (entry.durationMs == 0)
            return 1.0f;

        return juce::jlimit (0.0f, 1.0f, (float) elapsedSince (entry.startMs) / (float) entry.durationMs);
    }

    juce::uint32 crossfadeDuration (int durationMs)
    {
        // A zero or negative request, such as -5, becomes 1 ms, so the crossfade ends almost at
        // once.
        return (juce::uint32) juce::jmax (1, durationMs);
    }

    // Owns the component's fader through its property "hoverFader", so the
    // fader goes when the component's properties go.
    class HoverFaderHolder : public juce::DynamicObject
    {
    public:
        explicit HoverFaderHolder (HoverFader::Ptr f) : fader (std::move (f)) {}

        HoverFader::Ptr fader;
    };

    const juce::Identifier hoverAlphaProperty { "hoverAlpha" };
    const juce::Identifier hoverFaderProperty { "hoverFader" };
}

//==============================================================================
void registerHover (juce::Component& component, bool includeChildren)
{
    auto& entries = hoverEntries();

    // A second registration is ignored and keeps the first includeChildren.
    if (findEntry (entries, component) != nullptr)
        return;

    UiHoverEntry entry;
    entry.component = &component;
    entry.includeChildren = includeChildren;
    entries.push_back (std::move (entry));
}

float getHoverAmount (const juce::Component& component, bool defaultWhenUnregistered)
{
    if (auto* entry = findEntry (hoverEntries(), component))
        return juce::jlimit (0.0f, 1.0f, entry->amount);

    return defaultWhenUnregistered ? 1.0f : 0.0f;
}

void setHoverLatched (juce::Component& component, bool latched)
{
    // Registers with includeChildren true only if the component has no entry yet, so the findEntry
    // below always finds one.
    registerHover (component, true);
    findEntry (hoverEntries(), component)->latched = latched;
    component.repaint();
}

juce::Colour hoverColour (const juce::Component& component, bool defaultWhenUnregistered,
                          juce::Colour idle, juce::Colour hovered)
{
    return idle.interpolatedWith (hovered, getHoverAmount (component, defaultWhenUnregistered));
}

void tickHoverAmounts (double elapsedSeconds)
{
    auto& entries = hoverEntries();
    // A negative elapsed time is treated as zero, so the amount never steps backwards.
    auto step = (float) (juce::jmax (0.0, elapsedSeconds) / fullHoverFadeSeconds);

    // Walks from the end so that erasing an entry does not skip the next one.
    for (auto i = entries.size(); i-- > 0;)
    {
        auto& entry = entries[i];
        auto* component = entry.component.get();

        if (component == nullptr)
        {
            entries.erase (entries.begin() + (std::ptrdiff_t) i);
            continue;
        }

        // isEnabled() already answers for the parents too.
        auto target = component->isEnabled() && (entry.latched || component->isMouseOver (entry.includeChildren))
                          ? 1.0f : 0.0f;

        auto previous = entry.amount;
        // Steps toward the target without passing it: 0.95 with a step of 0.107 and a target of 1
        // lands on 1.0.
        entry.amount = target > entry.amount ? juce::jmin (entry.amount + step, target)
                                             : juce::jmax (entry.amount - step, target);

        if (std::abs (entry.amount - previous) > settleThreshold)
            component->repaint();
    }
}

//==============================================================================
void startClickFlash (juce::Component& component)
{
    auto& entry = findOrAddEntry (flashEntries(), component);
    // A click during a running flash restarts it from zero.
    entry.startMs = startTime();
    entry.holdMs = flashRiseMs;
    entry.fadeMs = flashFallMs;
    component.repaint();
}

float getClickFlashAmount (const juce::Component& component)
{
    if (auto* entry = findEntry (flashEntries(), component))
        return flashLevel (*entry);

    return 0.0f;
}

void tickClickFlashes()
{
    auto& entries = flashEntries();

    for (auto i = entries.size(); i-- > 0;)
    {
        auto& entry = entries[i];
        auto* component = entry.component.get();

        // Erased when its component is gone, it was never started, or 350 ms have passed;
        // otherwise repainted each tick.
        if (component != nullptr && entry.startMs != 0 && elapsedSince (entry.startMs) < entry.holdMs + entry.fadeMs)
            component->repaint();
        else
            entries.erase (entries.begin() + (std::ptrdiff_t) i);
    }
}

//==============================================================================
void startTextCrossfade (juce::Component& component, juce::String oldText, juce::String newText, int durationMs)
{
    // Shares the one crossfade entry per component, so this replaces any colour crossfade running
    // on it.
    auto& entry = findOrAddEntry (crossfadeEntries(), component);
    entry.startMs = startTime();
    entry.durationMs = crossfadeDuration (durationMs);
    entry.oldText = std::move (oldText);
    entry.newText = std::move (newText);
    entry.isText = true;
    component.repaint();
}

void startColourCrossfade (juce::Component& component, juce::Colour from, juce::Colour to, int durationMs)
{
    auto& entry = findOrAddEntry (crossfadeEntries(), component);
    entry.startMs = startTime();
    entry.durationMs = crossfadeDuration (durationMs);
    entry.fromColour = from;
    entry.toColour = to;
    entry.oldText.clear();
    entry.newText.clear();
    entry.isText = false;
    component.repaint();
}

std::optional<TextCrossfade> getTextCrossfade (const juce::Component& component)
{
    auto* entry = findEntry (crossfadeEntries(), component);

    if (entry == nullptr || ! entry->isText || ! isRunning (*entry))
        return std::nullopt;

    return TextCrossfade { entry->oldText, entry->newText, crossfadeProgress (*entry) };
}

std::optional<juce::Colour> getColourCrossfade (const juce::Component& component)
{
    auto* entry = findEntry (crossfadeEntries(), component);

    if (entry == nullptr || ! isRunning (*entry))
        return std::nullopt;

    return entry->fromColour.interpolatedWith (entry->toColour, crossfadeProgress (*entry));
}

void tickCrossfades()
{
    auto& entries = crossfadeEntries();

    for (auto i = entries.size(); i-- > 0;)
    {
        auto& entry = entries[i];
        auto* component = entry.component.get();

        // A finished entry is erased here; its getters already return nullopt once the duration
        // has passed.
        if (component != nullptr && isRunning (entry))
            component->repaint();
        else
            entries.erase (entries.begin() + (std::ptrdiff_t) i);
    }
}

//==============================================================================
HoverFader::HoverFader (juce::Component& c)
    : component (&c)
{
    // Starts the published value at 0, so getHoverAlpha reads 0 rather than its default once a
    // fader is attached.
    c.getProperties().set (hoverAlphaProperty, 0.0);

    // The target counts the pointer over children too, so their enter and exit
    // must wake the timer: a pointer that leaves through a child sends the
    // component itself no exit, and the fader would stay lit.
    c.addMouseListener (this, true);
}

HoverFader::~HoverFader()
{
    // Removes the listener only while the component still exists.
    stopTimer();

    if (auto* c = component.get())
        c->removeMouseListener (this);
}

// The timer runs only while the value moves; any change of latch wakes it, and the callback stops
// it once settled.
void HoverFader::setLatched (bool shouldBeLatched)
{
    latched = shouldBeLatched;

    if (! isTimerRunning())
        startTimer (16);
}

void HoverFader::mouseEnter (const juce::MouseEvent&)
{
    if (! isTimerRunning())
        startTimer (16);
}

void HoverFader::mouseExit (const juce::MouseEvent&)
{
    if (! isTimerRunning())
        startTimer (16);
}

void HoverFader::timerCallback()
{
    auto* c = component.get();

    if (c == nullptr)
    {
        stopTimer();
        return;
    }

    // Passing true counts the pointer over any child as over the component.
    auto target = latched || c->isMouseOver (true) ? 1.0f : 0.0f;
    // At most 1/9 per 16 ms tick, so a full fade takes nine ticks, about 144 ms.
    constexpr float maxStep = 1.0f / 9.0f;
    auto next = alpha + juce::jlimit (-maxStep, maxStep, target - alpha);

    // Settles only when both the step and the distance left are tiny, then writes the exact target
    // and stops the timer until the next mouse event or latch.
    if (std::abs (next - alpha) < settleThreshold && std::abs (target - alpha) < settleThreshold)
    {
        alpha = target;
        c->getProperties().set (hoverAlphaProperty, (double) target);
        stopTimer();
        return;
    }

    alpha = next;
    c->getProperties().set (hoverAlphaProperty, (double) next);
    c->repaint();
}

void installHoverFader (juce::Component& component)
{
    // Installing twice keeps the first fader.
    if (component.getProperties().contains (hoverFaderProperty))
        return;

    auto holder = new HoverFaderHolder (new HoverFader (component));
    component.getProperties().set (hoverFaderProperty, juce::var (holder));
}

HoverFader* getHoverFader (juce::Component& component)
{
    // Returns nullptr when no fader is installed or the property holds some other object.
    if (auto* holder = dynamic_cast<HoverFaderHolder*> (component.getProperties()[hoverFaderProperty].getDynamicObject()))
        return holder->fader.get();

    return nullptr;
}

float getHoverAlpha (const juce::Component& component, bool defaultWhenAbsent)
{
    // Absent for components with no fader that were never latched through setHoverFaderLatched.
    if (auto* value = component.getProperties().getVarPointer (hoverAlphaProperty))
        return juce::jlimit (0.0f, 1.0f, (float) static_cast<double> (*value));

    return defaultWhenAbsent ? 1.0f : 0.0f;
}

void setHoverFaderLatched (juce::Component& component, bool latched)
{
    if (auto* fader = getHoverFader (component))
        fader->setLatched (latched);
    else
        component.getProperties().set (hoverAlphaProperty, latched ? 1.0 : 0.0);
}

juce::Colour hoverFaderColour (const juce::Component& component, bool defaultWhenAbsent,
                               juce::Colour idle, juce::Colour hovered)
{
    return idle.interpolatedWith (hovered, getHoverAlpha (component, defaultWhenAbsent));
}

//==============================================================================
namespace UiAnimationDetail
{
    // Counts include entries whose component is gone but that no tick has erased yet.
    size_t getNumHoverEntries()      { return hoverEntries().size(); }
    size_t getNumClickFlashEntries() { return flashEntries().size(); }
    size_t getNumCrossfadeEntries()  { return crossfadeEntries().size(); }

    void setClockForTesting (std::function<juce::uint32()> clock)
    {
        clockOverride() = std::move (clock);
    }

    juce::uint32 getClockMs() { return now(); }
}
