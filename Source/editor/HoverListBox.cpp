/*
 * Tracks which row of a list box the pointer is over, so that row painters can draw a hover fill.
 * On the first layout, the list adds itself as a mouse listener on its viewed content and on the
 * rows inside it. From then on, moves, drags and exits over the rows arrive here, and the
 * destructor removes that listener. Each move maps to a row index through rowAt, and only the old
 * and new rows are repainted when the index changes. Wheel and mouse-up events that come from the
 * content are filtered so that the base ListBox does not handle them twice.
 */
#include "HoverListBox.h"

#include <cmath>
#include <utility>

namespace vyrnox::presets
{
    HoverListBox::~HoverListBox()
    {
        // The flag stops the destructor from removing a listener that was never added, as with a
        // list destroyed before its first layout.
        if (listeningToContent)
            if (auto* content = getViewport()->getViewedComponent())
                content->removeMouseListener (this);
    }

    void HoverListBox::resized()
    {
        juce::ListBox::resized();

        // The content exists from construction on; the first layout is simply
        // the earliest point where the list is fully built.
        if (! listeningToContent)
            if (auto* content = getViewport()->getViewedComponent())
            {
                content->addMouseListener (this, true);
                listeningToContent = true;
            }
    }

    void HoverListBox::mouseMove (const juce::MouseEvent& e)   { updateHoveredRow (e); }
    void HoverListBox::mouseDrag (const juce::MouseEvent& e)   { updateHoveredRow (e); }

    void HoverListBox::mouseExit (const juce::MouseEvent&)
    {
        if (hoveredRow != -1)
        {
            // The row is cleared before the repaint so that the old row is painted as not hovered.
            const auto old = std::exchange (hoveredRow, -1);
            repaintRow (old);
        }
    }

    void HoverListBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        if (e.eventComponent == this)
            juce::ListBox::mouseWheelMove (e, wheel);
    }

    void HoverListBox::mouseUp (const juce::MouseEvent& e)
    {
        if (e.eventComponent == this || e.eventComponent == getViewport()->getViewedComponent())
            juce::ListBox::mouseUp (e);
    }

    int HoverListBox::rowAt (juce::Point<float> position) const
    {
        if (position.x < 0.0f || position.x >= (float) getWidth())
            return -1;

        const auto* listViewport = getViewport();
        // Converts from list coordinates to content coordinates. Example: a viewport at y 0,
        // scrolled by 100 px, with the pointer at y 30 and rows of 20 px gives 130 / 20 = row 6.
        const float yInContent = position.y + (float) listViewport->getViewPositionY() - (float) listViewport->getY();

        // Rounded down, not towards zero: a point a few pixels above the first
        // row is above the list, not in row 0.
        const int row = (int) std::floor (yInContent / (float) juce::jmax (1, getRowHeight()));
        // A list without a model has no rows, so every position gives -1.
        const int numRows = getModel() != nullptr ? getModel()->getNumRows() : 0;

        return row >= 0 && row < numRows ? row : -1;
    }

    void HoverListBox::updateHoveredRow (const juce::MouseEvent& e)
    {
        const int row = rowAt (e.getEventRelativeTo (this).position);

        if (row == hoveredRow)
            return;

        // Nothing is repainted when the row is unchanged, and -1 on either side skips that side's
        // repaint.
        const auto old = std::exchange (hoveredRow, row);

        if (old >= 0)
            repaintRow (old);

        if (row >= 0)
            repaintRow (row);
    }
}
