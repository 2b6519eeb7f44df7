#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vyrnox::presets
{
    // A list box that knows which row the mouse is over, for row painters that
    // draw a hover fill. It listens to its scrolled content (and the rows in
    // it), so moves and drags over any row are seen.
    // Message thread only.
    class HoverListBox : public juce::ListBox
    {
    public:
        using juce::ListBox::ListBox;
        ~HoverListBox() override;

        // The row under the mouse, or -1 when it is over no row.
        int getHoveredRow() const noexcept   { return hoveredRow; }

        void resized() override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

        // The list also hears these from its content as a mouse listener; the
        // rows' own handling already covers them there, so only events aimed
        // at the list itself (or, for mouseUp, its empty content) reach
        // juce::ListBox. Otherwise a wheel turn over a row scrolls twice and a
        // click on a row counts as a click on the background.
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        void updateHoveredRow (const juce::MouseEvent&);
        int rowAt (juce::Point<float> positionInList) const;

        int hoveredRow = -1;
        bool listeningToContent = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverListBox)
    };
}
