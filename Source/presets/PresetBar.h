#pragma once

#include "presets/Controller.h"

namespace vyrnox::presets
{
    // One line of text in the context's current font and colour, cut to its
    // longest fitting beginning plus "..." when too wide, centred horizontally,
    // and centred vertically by its drawn outline rather than by the font's
    // ascent and descent.
    void drawMenuRowText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area);

    // The text drawMenuRowText shows in a width: the text itself when it fits,
    // else its longest fitting beginning (in code points) followed by "...",
    // only "..." when no beginning fits. measure gives a text's width.
    juce::String fitMenuRowText (const juce::String& text, float width,
                                 const std::function<float (const juce::String&)>& measure);

    // The strip through which the user sees the current preset: "+" (save),
    // the name display (opens the list), "<" and ">" (previous and next), one
    // capsule with rounded ends. Every click goes to the controller; the bar
    // keeps no preset state of its own.
    class Controller::Bar : public juce::Component
    {
    public:
        // A bar button: its click fires on mouse-down, it never takes the
        // keyboard focus, and its fill fades with its HoverFader. While any
        // preset list of the process is open, every bar button stays lit.
        class PresetButton : public juce::Button
        {
        public:
            PresetButton (const juce::String& text, bool roundTopLeft, bool roundTopRight,
                          bool roundBottomLeft, bool roundBottomRight);

            void setStyle (const Style* newStyle) noexcept   { style = newStyle; }

        protected:
            void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        private:
            const Style* style = nullptr;
            float cornerTopLeft, cornerTopRight, cornerBottomLeft, cornerBottomRight;   // rounded when above 0
            bool lastLatch = false;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
        };

        // The name display; the controller sets its text and tooltip.
        class DisplayButton : public PresetButton
        {
        public:
            DisplayButton() : PresetButton ({}, false, false, false, false) {}
        };

        explicit Bar (Controller&);
        ~Bar() override;

        void setStyle (const Style&);
        const Style& getStyle() const noexcept          { return style; }

        // Laid over the name display; owned elsewhere, never deleted here.
        void setOverlay (juce::Component* newOverlay)   { overlay = newOverlay; }
        juce::Component* getOverlay() const noexcept    { return overlay; }

        PresetButton& getSaveButton() noexcept          { return saveButton; }
        PresetButton& getPreviousButton() noexcept      { return previousButton; }
        PresetButton& getNextButton() noexcept          { return nextButton; }
        DisplayButton& getDisplayButton() noexcept      { return displayButton; }

        void paint (juce::Graphics&) override;
        void resized() override;

        // Repaints every bar of the process: the preset list opened or closed,
        // and each bar shows that (also in another editor window).
        static void repaintAllBars();

    private:
        Controller& owner;
        Style style;
        PresetButton saveButton     { "+", true, false, true, false };
        PresetButton previousButton { "<", false, false, false, false };
        PresetButton nextButton     { ">", false, true, false, true };
        DisplayButton displayButton;
        juce::Component* overlay = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bar)
    };

    // Started by the controller after a preset was loaded: fades its alpha up
    // to the peak, then down, over the name display. It paints nothing, so the
    // fade is not visible; clicks pass through it. Each tick counts 1/60 s.
    class Controller::FlashOverlay : public juce::Component,
                                     private juce::Timer
    {
    public:
        FlashOverlay();
        ~FlashOverlay() override;

        // Starts the fade over (phase, elapsed time and alpha back to 0) and
        // shows the overlay.
        void restart (int newFadeInMs, int newFadeOutMs, float newPeakAlpha);

        // One step of the fade; the 16 ms timer calls it.
        void tick();

        int getFadeInMs() const noexcept        { return fadeInMs; }
        int getFadeOutMs() const noexcept       { return fadeOutMs; }
        int getPhase() const noexcept           { return phase; }
        float getPeakAlpha() const noexcept     { return peakAlpha; }
        bool isRunning() const noexcept         { return isTimerRunning(); }

        void visibilityChanged() override;

    private:
        void timerCallback() override           { tick(); }

        int fadeInMs = 50;
        int fadeOutMs = 300;
        int phase = 0;              // 0 fading in, 1 fading out
        int elapsedTicks = 0;       // of 1/60 s each
        float peakAlpha = 0.4f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlashOverlay)
    };
}
