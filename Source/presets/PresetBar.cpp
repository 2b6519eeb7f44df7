/*
 * Draws and lays out the preset bar and its buttons, and runs the flash overlay's fade. Each Bar
 * adds itself to a process-wide list when built and removes itself when destroyed, so
 * repaintAllBars can reach every bar. Each button reads presetPopupOpen while painting, so it
 * stays lit while the list is open. A Bar keeps its own copy of its Style and gives its buttons a
 * pointer to that copy, so the buttons show nothing until setStyle has run. Button clicks go to
 * the owning Controller. FlashOverlay is driven by a 16 ms timer through tick, which fades in,
 * fades out and then hides the overlay.
 */
#include "PresetBar.h"

#include "editor/EmbeddedFonts.h"
#include "editor/Palette.h"
#include "editor/UiAnimations.h"
#include "presets/PresetListPopup.h"

#include <algorithm>

namespace vyrnox::presets
{
    namespace
    {
        // Font height for every bar button caption, the arrows and "+" included.
        constexpr float buttonFontHeight = 21.0f;
        constexpr int flashTicksPerSecond = 60;            // each tick counts 1/60 s, whatever the real interval
        // Timer interval in real milliseconds; the fade maths ignores it and counts ticks at
        // flashTicksPerSecond, so a slower timer only stretches the fade.
        constexpr int flashTickMs = 16;

        // Every live bar, so that all of them show the list's latch.
        // Message thread only.
        juce::Array<Controller::Bar*>& liveBars()
        {
            // A function-local static, built on first use; bars add themselves in the constructor
            // and remove themselves in the destructor, so the array never holds a destroyed bar.
            static juce::Array<Controller::Bar*> bars;
            return bars;
        }
    }

    //==============================================================================
    juce::String fitMenuRowText (const juce::String& text, float width,
                                 const std::function<float (const juce::String&)>& measure)
    {
        // Fitting text is returned whole, so "..." is added only to text that needed cutting.
        if (measure (text) <= width)
            return text;

        // A beginning is never narrower than a shorter one, so the longest that
        // fits is found by halving: fits (below) and does not fit (above), the
        // whole text being known too wide.
        const float ellipsisWidth = measure ("...");
        // Example with a 10 character text: k tries 5, then 2 or 7, and so on until above is just
        // past below; below ends as the longest fitting length, or 0 if even one character plus
        // "..." is too wide. k stays strictly between the bounds, so the full text is never
        // measured a second time.
        int below = 0, above = text.length();

        while (above - below > 1)
        {
            const int k = below + (above - below) / 2;

            if (measure (text.substring (0, k)) + ellipsisWidth <= width)
                below = k;
            else
                above = k;
        }

        return text.substring (0, below) + "...";
    }

    void drawMenuRowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
    {
        // The text is cut using the same font it is drawn in, so the cut matches the drawn width.
        const auto font = g.getCurrentFont();
        const auto shown = fitMenuRowText (text, area.getWidth(),
                                           [&font] (const juce::String& t) { return font.getStringWidthFloat (t); });

        juce::GlyphArrangement glyphs;
        // Laid out on baseline 0; the vertical position is set afterwards from the outline.
        glyphs.addJustifiedText (font, shown, area.getX(), 0.0f, area.getWidth(), juce::Justification::centred);

        juce::Path path;
        glyphs.createPath (path);

        // Text without any visible glyph gives an empty outline; returning here keeps an empty
        // path's bounds out of the centring.
        if (path.isEmpty())
            return;

        const auto bounds = path.getBounds();
        // Moves the outline so its own centre meets the area's centre: an outline spanning y -15
        // to -1 has centre -8, so in an area centred at 20 it moves down by 28.
        path.applyTransform (juce::AffineTransform::translation (0.0f, area.getCentreY() - bounds.getCentreY()));
        g.fillPath (path);
    }

    //==============================================================================
    Controller::Bar::PresetButton::PresetButton (const juce::String& buttonText, bool roundTopLeft, bool roundTopRight,
                                                 bool roundBottomLeft, bool roundBottomRight)
        : juce::Button (buttonText),
          cornerTopLeft (roundTopLeft ? 1.0f : 0.0f),
          cornerTopRight (roundTopRight ? 1.0f : 0.0f),
          cornerBottomLeft (roundBottomLeft ? 1.0f : 0.0f),
          cornerBottomRight (roundBottomRight ? 1.0f : 0.0f)
    {
        setButtonText (buttonText);
        setTriggeredOnMouseDown (true);
        setWantsKeyboardFocus (false);
        installHoverFader (*this);
    }

    void Controller::Bar::PresetButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
    {
        // Until the bar's setStyle hands over a style, the button fills with transparent black,
        // which leaves it invisible.
        if (style == nullptr)
        {
            g.fillAll (juce::Colours::transparentBlack);
            return;
        }

        const bool enabled = isEnabled();
        const bool latch = enabled && presetPopupOpen.load();

        // The fader is told only when the latch changes, not on each paint; lastLatch remembers
        // what it was last told.
        if (latch != lastLatch)
        {
            setHoverFaderLatched (*this, latch);
            lastLatch = latch;
        }

        // The fade target is lit while the button is hovered, pressed or latched; a disabled
        // button never lights.
        const float hover = getHoverAlpha (*this, enabled && (isHighlighted || isDown || latch));
        // A pressed button skips the fade and shows a slightly brighter hover colour at once;
        // otherwise the fill blends from panel to panelHover by the fade amount.
        const auto fill = isDown && enabled ? Palette::panelHover.brighter (0.05f)
                                            : Palette::panel.interpolatedWith (Palette::panelHover, hover);

        const auto bounds = getLocalBounds().toFloat();
        const float radius = style->cornerRadius;

        juce::Path shape;
        // Only corners flagged above zero are rounded, so save rounds its left end and next its
        // right end, making the row one capsule.
        shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), radius, radius,
                                   cornerTopLeft > 0.0f, cornerTopRight > 0.0f,
                                   cornerBottomLeft > 0.0f, cornerBottomRight > 0.0f);
        g.setColour (fill);
        g.fillPath (shape);

        g.setFont (makeMontserratMediumFont (buttonFontHeight));
        const auto caption = getButtonText();

        // The arrows are centred by font metrics, not by their outline, and are always drawn
        // white.
        if (caption == "<" || caption == ">")
        {
            g.setColour (juce::Colours::white);
            g.drawText (caption, getLocalBounds(), juce::Justification::centred, true);
        }
        else
        {
            // The save "+" is white; the preset name takes the style's text colour and is cut with
            // "..." to the button width.
            g.setColour (caption == "+" ? juce::Colours::white : style->textColour);
            drawMenuRowText (g, caption, bounds);
        }
    }

    //==============================================================================
    Controller::Bar::Bar (Controller& controller)
        : owner (controller)
    {
        addAndMakeVisible (saveButton);
        addAndMakeVisible (displayButton);
        addAndMakeVisible (previousButton);
        addAndMakeVisible (nextButton);

        saveButton.onClick     = [this] { owner.promptSavePreset(); };
        previousButton.onClick = [this] { owner.selectPrevious(); };
        nextButton.onClick     = [this] { owner.selectNext(); };
        displayButton.onClick  = [this] { owner.togglePopup(); };

        // Being registered lets repaintAllBars reach this bar from any controller.
        liveBars().add (this);
    }

    Controller::Bar::~Bar()
    {
        liveBars().removeAllInstancesOf (this);
    }

    void Controller::Bar::repaintAllBars()
    {
        // Only the four buttons repaint, because the latch shows only in their fills; the bar
        // background does not depend on it.
        for (auto* bar : liveBars())
            for (auto* button : { static_cast<juce::Component*> (&bar->saveButton), static_cast<juce::Component*> (&bar->displayButton),
                                  static_cast<juce::Component*> (&bar->previousButton), static_cast<juce::Component*> (&bar->nextButton) })
                button->repaint();
    }

    void Controller::Bar::setStyle (const Style& newStyle)
    {
        // The bar keeps its own copy; the buttons point at this member, and because they are
        // members of the same bar, the pointer lives as long as they do.
        style = newStyle;

        // displayButton is cast to its PresetButton base so that all four entries share one
        // element type in the initializer list.
        for (auto* button : { &saveButton, &previousButton, &nextButton, static_cast<PresetButton*> (&displayButton) })
        {
            button->setStyle (&style);
            button->repaint();
        }

        repaint();
    }

    void Controller::Bar::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();

        g.setColour (style.background);
        g.fillRoundedRectangle (bounds, style.cornerRadius);

        const float d = style.outlineWidth;

        if (d > 0.0f)
        {
            // The stroke is centred on the rectangle's edge, so insetting by half its width keeps
            // the whole outline inside the bounds: a stroke of 4 on a 100 by 30 bar uses the
            // rectangle 2, 2, 96, 26.
            const auto inset = juce::Rectangle<float> (d / 2.0f, d / 2.0f,
                                                       juce::jmax (0.0f, bounds.getWidth() - d),
                                                       juce::jmax (0.0f, bounds.getHeight() - d));
            g.setColour (style.outlineColour);
            g.drawRoundedRectangle (inset, style.cornerRadius, d);
        }
    }

    void Controller::Bar::resized()
    {
        // The width is split into 28 units: 2 for save, 22 for the name, and 2 for each arrow. At
        // 570 px, u is 20, the buttons span 0 to 560 and the last 10 px stay empty.
        const int u = getWidth() / 28;
        const int h = getHeight();

        saveButton.setBounds (0, 0, 2 * u, h);
        displayButton.setBounds (2 * u, 0, 22 * u, h);
        previousButton.setBounds (24 * u, 0, 2 * u, h);
        nextButton.setBounds (26 * u, 0, 2 * u, h);

        // The overlay follows the name display so that the flash covers exactly that button.
        if (overlay != nullptr)
            overlay->setBounds (displayButton.getBounds());
    }

    //==============================================================================
    Controller::FlashOverlay::FlashOverlay()
    {
        // Clicks pass through to whatever lies underneath.
        setInterceptsMouseClicks (false, false);
        setVisible (false);
        setAlpha (0.0f);
    }

    Controller::FlashOverlay::~FlashOverlay()
    {
        stopTimer();
    }

    void Controller::FlashOverlay::restart (int newFadeInMs, int newFadeOutMs, float newPeakAlpha)
    {
        fadeInMs = newFadeInMs;
        fadeOutMs = newFadeOutMs;
        peakAlpha = newPeakAlpha;
        phase = 0;
        elapsedTicks = 0;
        setAlpha (0.0f);
        setVisible (true);
        // Raised above its siblings without taking the keyboard focus.
        toFront (false);
        // Restarting while a fade runs restarts the timer, so the new fade begins from alpha 0.
        startTimer (flashTickMs);
    }

    void Controller::FlashOverlay::tick()
    {
        ++elapsedTicks;
        float alpha = 0.0f;

        // Whole ticks, so that 3 ticks of 1/60 s make exactly 50 ms.
        const auto progress = [this] (int fadeMs)
        {
            // Elapsed milliseconds are ticks times 1000/60, divided by the fade length and clamped
            // to 0..1. With the default 50 ms fade in, tick 1 gives 0.33 and tick 3 gives 1; the
            // 300 ms fade out takes 18 ticks. A fade length of 0 or less counts as 1 ms and
            // finishes on the first tick.
            return (float) juce::jlimit (0.0, 1.0, (double) elapsedTicks * 1000.0 / ((double) flashTicksPerSecond * (double) juce::jmax (1, fadeMs)));
        };

        if (phase == 0)
        {
            const float p = progress (fadeInMs);
            alpha = p * peakAlpha;

            // Reaching the peak switches to the fade out and resets the count, so fade-out
            // progress starts from 0 on the next tick.
            if (p >= 1.0f)
            {
                phase = 1;
                elapsedTicks = 0;
            }
        }
        else
        {
            const float p = progress (fadeOutMs);
            // Alpha falls from the peak: with a peak of 0.4, after 9 of 18 ticks it is 0.2.
            alpha = (1.0f - p) * peakAlpha;

            if (p >= 1.0f)
            {
                // At zero the timer stops and the overlay hides until the next restart.
                stopTimer();
                setVisible (false);
            }
        }

        setAlpha (alpha);
        repaint();
    }

    void Controller::FlashOverlay::visibilityChanged()
    {
        // If hidden from outside, the fade stops where it is; restart resets it.
        if (! isVisible())
            stopTimer();
    }
}
