/*
 * Shows the input mute and recording state held in two Values shared with the plug-in holder, and
 * reports button clicks through callbacks that the owning content sets. Any change to either Value
 * refreshes the buttons, the message line and the timer. One 16 ms timer drives three animations:
 * the blinking record dot, the record button's danger fade when mute flips, and the fade-in, hold
 * and fade-out of the saved notice. It runs only while at least one of these is active. The
 * message line shows one text at a time, in this order: the saved notice, a device problem, a
 * settings problem, then the muted warning.
 */
#include "StandaloneContent.h"

#include "HoverAnimator.h"
#include "StandalonePalette.h"
#include "editor/EmbeddedFonts.h"

namespace juce::qorvane_standalone
{
    namespace
    {
        // A tick of about sixty per second, which sets the resolution of every timing below.
        constexpr int frameMilliseconds = 16;
        // Half a blink period: the dot is lit for about 500 ms and dark for about 500 ms.
        constexpr int blinkMilliseconds = 500;
        constexpr int dangerFadeMilliseconds = 150;
        // The saved notice fades in over 150 ms, holds for 1500 ms and fades out over 150 ms,
        // about 1.8 s in all.
        constexpr int toastFadeMilliseconds = 150;
        constexpr int toastHoldMilliseconds = 1500;

        // Milliseconds since a past counter reading; uint32 because the counter wraps.
        uint32 since (uint32 start)
        {
            // Unsigned subtraction stays right across the wrap: start 0xFFFFFFF0 and now 0x10 give
            // 0x20, which is 32 ms.
            return Time::getMillisecondCounter() - start;
        }
    }

    using Banner = StandaloneContent::Banner;

    // Copying a juce::Value refers to the same underlying source, so these members follow the
    // holder's values and their listeners fire on the holder's changes.
    Banner::Banner (const Value& muteInput, const Value& recording)
        : muteValue (muteInput),
          recordingValue (recording)
    {
        messageLabel.setText (mutedWarning, dontSendNotification);
        messageLabel.setFont (makeMontserratBoldFont (15.0f));
        messageLabel.setColour (Label::textColourId, StandalonePalette::text);
        messageLabel.setJustificationType (Justification::centredLeft);
        addAndMakeVisible (messageLabel);

        // All three buttons draw through the banner's own lookAndFeel member, which is declared
        // after them and so destroyed before them; the destructor must detach it.
        for (auto* button : { &muteButton, &recordButton, &settingsButton })
        {
            addAndMakeVisible (*button);
            button->setLookAndFeel (&lookAndFeel);
            ensureHoverAnimator (*button);

            // A click leaves the keys where they were: a held Return is the
            // editor's, not a take started and stopped at every repeat.
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
        }

        muteButton.getProperties().set (StandaloneProperties::dangerWhenOn, true);
        // The request is the opposite of the current value. With onMuteToggled set, the content
        // decides, and it may stop a take first; otherwise the value is written here. The refresh
        // afterwards keeps the button true to the value even if the callback left it unchanged.
        muteButton.onClick = [this]
        {
            const bool requested = ! (bool) muteValue.getValue();

            if (onMuteToggled)
                onMuteToggled (requested);
            else
                muteValue = requested;

            updateMuteButton();
        };

        // Danger is flagged both on and off, so the record button's colour is always the danger
        // mix, scaled by dangerAlpha; this starts at full strength.
        recordButton.getProperties().set (StandaloneProperties::dangerWhenOff, true);
        recordButton.getProperties().set (StandaloneProperties::dangerWhenOn, true);
        recordButton.getProperties().set (StandaloneProperties::dangerAlpha, 1.0);
        updateRecordButton();

        settingsButton.setButtonText ("SETTINGS");

        muteValue.addListener (this);
        recordingValue.addListener (this);

        // Everything the values say is shown from the first paint on, and the
        // danger fade of a muted start runs.
        updateMuteButton();
        updateRecordButton();
        updateMessageLabel();
        updateTimer();
    }

    // The timer and listeners go first so no callback touches a half-destroyed banner; the look
    // and feel is then detached before its member dies.
    Banner::~Banner()
    {
        stopTimer();
        muteValue.removeListener (this);
        recordingValue.removeListener (this);

        for (auto* button : { &muteButton, &recordButton, &settingsButton })
            button->setLookAndFeel (nullptr);
    }

    void Banner::paint (Graphics& g)
    {
        g.fillAll (StandalonePalette::background);
        g.setColour (StandalonePalette::button);
        // A one-pixel line in the button colour along the bottom edge separates the banner from
        // the editor.
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }

    void Banner::paintOverChildren (Graphics& g)
    {
        // The dot belongs to the record button, so nothing is drawn while that button is hidden.
        if (! recordButton.isShowing())
            return;

        // A 12-pixel ring 22 pixels in from the record button's left edge, centred vertically;
        // when lit, a 9-pixel dot sits inside it with a 1.5-pixel margin.
        const auto x = (float) recordButton.getX() + 22.0f;
        const auto y = (float) recordButton.getY() + (float) recordButton.getHeight() / 2.0f - 6.0f;

        g.setColour (Colours::white.withAlpha ((uint8) 230));
        g.drawEllipse (x, y, 12.0f, 12.0f, 1.0f);

        if (recordDotOn)
            g.fillEllipse (x + 1.5f, y + 1.5f, 9.0f, 9.0f);
    }

    void Banner::resized()
    {
        const int w = getWidth();
        // At the 49-pixel banner height, (49 - 50) / 2 truncates to 0, so y becomes 8; a taller
        // strip of 70 gives 10 + 8 = 18.
        int y = (getHeight() - 50) / 2;
        y = y <= 0 ? 8 : y + 8;

        muteButton.setBounds (16, y, 112, 32);
        settingsButton.setBounds (w - 128, y, 112, 32);
        // Record sits 120 pixels left of settings, an 8-pixel gap; the label fills what lies
        // between mute and record, with 8 pixels each side and never a negative width.
        recordButton.setBounds (settingsButton.getX() - 120, y, 112, 32);
        messageLabel.setBounds (muteButton.getRight() + 8, y,
                                jmax (0, recordButton.getX() - muteButton.getRight() - 16), 32);
    }

    void Banner::parentHierarchyChanged()
    {
        // These handlers look up onRecord and onSettings at click time, so callbacks set after
        // construction still apply. Until the banner first joins or changes a hierarchy, REC and
        // SETTINGS have no click handler.
        recordButton.onClick = [this] { if (onRecord) onRecord(); };
        settingsButton.onClick = [this] { if (onSettings) onSettings(); };
    }

    void Banner::valueChanged (Value&)
    {
        updateMuteButton();
        updateRecordButton();
        updateMessageLabel();
        updateTimer();
    }

    void Banner::updateMuteButton()
    {
        const bool muted = (bool) muteValue.getValue();

        // A fade starts only when mute has just flipped, that is, when the record button's enabled
        // state is about to change. It starts from the current dangerAlpha, so a fade cut short
        // carries on from where it was. A muted start runs from 1 to 0.
        if (recordButton.isEnabled() != ! muted)
        {
            fadeFrom = dangerAlpha;
            fadeTo = muted ? 0.0f : 1.0f;
            fadeStart = Time::getMillisecondCounter();
            fading = true;
        }

        muteButton.setToggleState (muted, dontSendNotification);
        muteButton.setButtonText (muted ? "MUTED" : "LIVE");
        recordButton.setEnabled (! muted);

        muteButton.repaint();
        recordButton.repaint();
        settingsButton.repaint();
    }

    void Banner::updateRecordButton()
    {
        const bool recording = (bool) recordingValue.getValue();

        // A take starts with the dot lit for a full half second.
        if (recording && ! recordButton.getToggleState())
            lastBlink = Time::getMillisecondCounter();

        recordButton.setToggleState (recording, dontSendNotification);
        recordButton.setButtonText (recording ? "STOP" : "REC");
        recordDotOn = recording;
        // The settings button is disabled for the length of a take.
        settingsButton.setEnabled (! recording);

        recordButton.repaint();
        settingsButton.repaint();
        repaint();
    }

    void Banner::showRecordingSaved (int takeNumber)
    {
        // For take 3, this reads "Rec 3 DI + Amp saved successfully." A second call restarts the
        // notice from the start of its fade-in.
        toastText = "Rec " + String (takeNumber) + " DI + Amp saved successfully.";
        toastState = toastFadingIn;
        toastStart = Time::getMillisecondCounter();
        toastAlpha = 0.0f;

        messageLabel.setText (toastText, dontSendNotification);
        messageLabel.setAlpha (0.0f);
        messageLabel.setVisible (true);

        updateMessageLabel();
        updateTimer();
    }

    void Banner::setDeviceProblem (const String& text)
    {
        // Equal text returns early, so the device watcher can report every frame without touching
        // the label.
        if (deviceProblem == text)
            return;

        deviceProblem = text;
        updateMessageLabel();
    }

    void Banner::setSettingsProblem (const String& text)
    {
        if (settingsProblem == text)
            return;

        settingsProblem = text;
        updateMessageLabel();
    }

    void Banner::updateMessageLabel()
    {
        if (toastState != toastNone)
        {
            messageLabel.setText (toastText, dontSendNotification);
            // The alpha is rounded to steps of 1/255; at alpha 0, the first tick of a fade-in, the
            // label is hidden.
            messageLabel.setAlpha ((float) roundToInt (toastAlpha * 255.0f) / 255.0f);
            messageLabel.setVisible (toastAlpha > 0.0f);
        }
        else if (deviceProblem.isNotEmpty() || settingsProblem.isNotEmpty())
        {
            // When both problems are set, the device problem wins.
            messageLabel.setText (deviceProblem.isNotEmpty() ? deviceProblem : settingsProblem, dontSendNotification);
            messageLabel.setAlpha (1.0f);
            messageLabel.setVisible (true);
        }
        else if ((bool) muteValue.getValue())
        {
            messageLabel.setText (mutedWarning, dontSendNotification);
            messageLabel.setAlpha (1.0f);
            messageLabel.setVisible (true);
        }
        else
        {
            messageLabel.setAlpha (0.0f);
            messageLabel.setVisible (false);
        }
    }

    void Banner::updateTimer()
    {
        // With no notice, no take and no fade, the timer stops, so an idle banner takes no ticks.
        const bool needed = toastState != toastNone || (bool) recordingValue.getValue() || fading;

        if (! needed)
            stopTimer();
        else if (! isTimerRunning())
            startTimer (frameMilliseconds);
    }

    void Banner::timerCallback()
    {
        bool changed = false;

        if ((bool) recordingValue.getValue())
        {
            // Example: the dot toggled at 1000 and a tick arrives at 1504; 504 is at least 500, so
            // the dot flips. Blinks fall on frame boundaries, so each phase lasts up to one frame
            // longer than 500 ms.
            if (since (lastBlink) >= (uint32) blinkMilliseconds)
            {
                recordDotOn = ! recordDotOn;
                lastBlink = Time::getMillisecondCounter();
                changed = true;
            }
        }
        else if (recordDotOn)
        {
            // This clears a dot still lit after the take ends, if updateRecordButton did not
            // already clear it.
            recordDotOn = false;
            changed = true;
        }

        if (fading)
        {
            // The fade is linear: 75 ms into a fade from 1 to 0 gives t = 0.5 and dangerAlpha =
            // 0.5. This value goes into the button property that the look and feel reads when it
            // paints.
            const auto t = jlimit (0.0f, 1.0f, (float) since (fadeStart) / (float) dangerFadeMilliseconds);
            dangerAlpha = fadeFrom + (fadeTo - fadeFrom) * t;
            recordButton.getProperties().set (StandaloneProperties::dangerAlpha, (double) dangerAlpha);
            recordButton.repaint();

            if (t >= 1.0f)
                fading = false;

            changed = true;
        }

        if (toastState != toastNone)
        {
            // Each phase restarts toastStart, so e is the time spent in the current phase only.
            const auto e = since (toastStart);

            if (toastState == toastFadingIn)
            {
                // For example, 60 ms into the fade-in gives an alpha of 0.4.
                toastAlpha = jlimit (0.0f, 1.0f, (float) e / (float) toastFadeMilliseconds);

                if (e >= (uint32) toastFadeMilliseconds)
                {
                    toastState = toastHolding;
                    toastAlpha = 1.0f;
                    toastStart = Time::getMillisecondCounter();
                }
            }
            else if (toastState == toastHolding)
            {
                toastAlpha = 1.0f;

                if (e >= (uint32) toastHoldMilliseconds)
                {
                    toastState = toastFadingOut;
                    toastStart = Time::getMillisecondCounter();
                }
            }
            else
            {
                // For example, 90 ms into the fade-out gives 1 - 0.6 = 0.4.
                toastAlpha = jlimit (0.0f, 1.0f, 1.0f - (float) e / (float) toastFadeMilliseconds);

                if (e >= (uint32) toastFadeMilliseconds)
                {
                    toastState = toastNone;
                    toastAlpha = 0.0f;
                }
            }

            updateMessageLabel();
            changed = true;
        }

        // This lets the timer stop itself on the tick where the last animation ends.
        updateTimer();

        if (changed)
            repaint();
    }
}
