#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/HoverListBox.h"
#include "presets/Controller.h"

#include <functional>
#include <vector>

namespace vyrnox::presets
{
    // One row of a shared menu.
    struct SharedMenuItem
    {
        juce::String text;
        bool ticked = false;               // the current choice: tick and selected fill
        bool separator = false;            // a thin line; the other fields are ignored
        bool enabled = true;               // a disabled row is dim and ignores clicks
        std::function<void()> action;      // run when the row is clicked; may be empty
    };

    // A request to show a shared menu. The menu keeps its own copy, so the
    // request may go away at once.
    struct SharedMenuOptions
    {
        // The menu is shown inside this component. The call-out box outlives it
        // by an asynchronous step when it is deleted, hence the safe pointer.
        juce::Component::SafePointer<juce::Component> target;
        juce::Rectangle<int> anchor;           // in the target's coordinates; the menu is at least this wide
        Controller::Style style;               // rowHeight, maxVisibleRows and the menu colours
        std::vector<SharedMenuItem> items;
        int rowHeight = 0;                     // below 1: the style's rowHeight
        int initialRow = 0;                    // scrolled into view on opening
        std::function<void()> onDismiss;       // runs once when the menu goes, whatever the reason; may be empty

        // The control that opened the menu: a click on it while the menu is
        // open runs onOpenerClicked and leaves the menu open. Any other click
        // outside the menu closes it. Both may be empty.
        juce::Component::SafePointer<juce::Component> opener;
        std::function<void()> onOpenerClicked;
    };

    // The menu's content: a card holding a list of rows. Owned by the call-out
    // box that shows it, which deletes it when the menu goes away.
    class SharedMenuPopup : public juce::Component,
                            public juce::ListBoxModel
    {
    public:
        explicit SharedMenuPopup (SharedMenuOptions);
        ~SharedMenuPopup() override;

        // max (220, anchor width) x (row height x visible rows + 8).
        static juce::Rectangle<int> getMenuSize (const SharedMenuOptions&);

        void paint (juce::Graphics&) override;
        void resized() override;

        int getNumRows() override;
        void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    private:
        static int effectiveRowHeight (const SharedMenuOptions&);

        SharedMenuOptions options;
        HoverListBox list { "SharedMenuList", this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedMenuPopup)
    };

    // Shows the menu in an invisible call-out box inside the options' target,
    // next to the anchor, fading in over 150 ms, and returns at once. The menu
    // reports only through the items' actions, onOpenerClicked and onDismiss.
    void showSharedMenu (SharedMenuOptions);
}
