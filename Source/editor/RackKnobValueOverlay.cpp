/*
 * Draws the value bubble over a knob and animates it. The constructor hooks the knob's mouse
 * through KnobListener and wraps its onValueChange. A press or release of the knob moves the state
 * machine through knobPressed and knobReleased, while the owner's tick runs the fades and the hold
 * from the millisecond counter. The destructor gives the listener slot and the saved callback back
 * to the knob, if the knob still exists.
 */
#include "RackKnobValueOverlay.h"

#include "EmbeddedFonts.h"

namespace
{
    const juce::Colour bubbleColour = juce::Colour::fromString ("#A6000000");
    constexpr int bubbleInset = 12;

    // Milliseconds since a phase began, over the wrapping 32-bit counter; a
    // counter value from before the phase counts as no time at all.
    int millisecondsSince (juce::uint32 phaseStartMs, juce::uint32 nowMs)
    {
        // The unsigned subtraction survives the counter wrapping: a start of 4294967290 and a now
        // of 5 give 11 ms. A start stamped after now wraps to a negative int, which is clamped to
        // 0.
        return juce::jmax (0, static_cast<int> (nowMs - phaseStartMs));
    }

    float fraction (int elapsedMs, int durationMs)
    {
        // Callers check that durationMs is at least 1 before calling. For example, 75 ms into a
        // 150 ms fade gives 0.5.
        return juce::jlimit (0.0f, 1.0f, (float) elapsedMs / (float) durationMs);
    }
}

rackKnobValueOverlay::rackKnobValueOverlay (juce::Slider& knobToFollow, std::function<juce::String()> valueFormatter,
                                            int holdTimeMs, int fadeInTimeMs, int fadeOutTimeMs)
    : knob (&knobToFollow),
      formatter (std::move (valueFormatter)),
      font (makeMontserratMediumFont (18.0f)),
      holdMs (holdTimeMs),
      fadeInMs (fadeInTimeMs),
      fadeOutMs (fadeOutTimeMs),
      knobListener (*this)
{
    // Clicks fall through to the knob underneath, so the bubble never takes the press that opens
    // it.
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    setVisible (false);
    setAlpha (0.0f);

    knobToFollow.addMouseListener (&knobListener, false);

    // The knob's earlier callback is kept and run first, so its owner still hears every change.
    savedOnValueChange = knobToFollow.onValueChange;
    knobToFollow.onValueChange = [this]
    {
        if (savedOnValueChange != nullptr)
            savedOnValueChange();

        // A hidden bubble skips formatting; knobPressed formats the text afresh.
        if (isVisible())
        {
            text = formatter != nullptr ? formatter() : juce::String();
            repaint();
        }
    };
}

rackKnobValueOverlay::~rackKnobValueOverlay()
{
    if (knob != nullptr)
    {
        knob->removeMouseListener (&knobListener);
        // If the knob was deleted first, the SafePointer is null and there is nothing to restore.
        knob->onValueChange = std::move (savedOnValueChange);
    }
}

void rackKnobValueOverlay::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void rackKnobValueOverlay::enterPhase (int newState, juce::uint32 nowMs)
{
    state = newState;
    phaseStartMs = nowMs;
}

void rackKnobValueOverlay::knobPressed()
{
    text = formatter != nullptr ? formatter() : juce::String();
    setVisible (true);
    repaint();

    // A press while the bubble is still up (even fading out) shows it fully at once.
    if (state == hidden)
    {
        setAlpha (0.0f);
        enterPhase (fadingIn, juce::Time::getMillisecondCounter());
    }
    else
    {
        setAlpha (1.0f);
        enterPhase (shown, juce::Time::getMillisecondCounter());
    }
}

void rackKnobValueOverlay::knobReleased()
{
    if (isVisible())
        enterPhase (holding, juce::Time::getMillisecondCounter());
}

void rackKnobValueOverlay::tick (juce::uint32 nowMs)
{
    const auto elapsed = millisecondsSince (phaseStartMs, nowMs);

    switch (state)
    {
        case fadingIn:
        {
            // A fade-in time below 1 ms shows the bubble fully on the first tick.
            const auto alpha = fadeInMs < 1 ? 1.0f : fraction (elapsed, fadeInMs);
            setAlpha (alpha);

            if (alpha >= 0.999f)
            {
                setAlpha (1.0f);
                state = shown;
            }
            break;
        }

        case holding:
            // The shown state has no case, so the bubble stays up for as long as the knob is held.
            if (elapsed >= holdMs)
                enterPhase (fadingOut, nowMs);
            break;

        case fadingOut:
        {
            const auto alpha = fadeOutMs < 1 ? 0.0f : 1.0f - fraction (elapsed, fadeOutMs);
            setAlpha (alpha);

            if (alpha <= 0.001f)
            {
                setAlpha (0.0f);
                setVisible (false);
                // Once hidden, the next press fades in from zero again.
                state = hidden;
            }
            break;
        }

        default:
            break;
    }
}

void rackKnobValueOverlay::paint (juce::Graphics& g)
{
    if (text.isEmpty())
        return;

    // Inset by 12 px on each side; a component narrower than 24 px gives an empty bubble.
    const juce::Rectangle<int> bubble (bubbleInset, bubbleInset,
                                       juce::jmax (0, getWidth() - 2 * bubbleInset),
                                       juce::jmax (0, getHeight() - 2 * bubbleInset));

    g.setColour (bubbleColour);
    g.fillEllipse (bubble.toFloat());

    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawFittedText (text, bubble, juce::Justification::centred, 1);
}

rackKnobValueOverlay::KnobListener::KnobListener (rackKnobValueOverlay& owner)
    : overlay (&owner)
{
}

void rackKnobValueOverlay::KnobListener::mouseDown (const juce::MouseEvent& e)
{
    // Comparing eventComponent ignores events from the knob's children. The SafePointers cover an
    // overlay or knob that was deleted first.
    if (overlay != nullptr && overlay->knob != nullptr && e.eventComponent == overlay->knob.getComponent())
        overlay->knobPressed();
}

void rackKnobValueOverlay::KnobListener::mouseUp (const juce::MouseEvent& e)
{
    if (overlay != nullptr && overlay->knob != nullptr && e.eventComponent == overlay->knob.getComponent())
        overlay->knobReleased();
}
