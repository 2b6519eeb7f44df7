#pragma once

#include "editor/HoverListBox.h"
#include "presets/Controller.h"

#include <atomic>

namespace vyrnox::presets
{
    // True exactly while a preset list exists anywhere in the process; every
    // preset bar of every editor reads it. Written on the message thread.
    inline std::atomic<bool> presetPopupOpen { false };

    // The preset list: a card with every preset under its folder header, the
    // current preset ticked, and action rows under a separator. It is the
    // content of a CallOutBox, which owns it. Folder headers open and close
    // their group; the open state lives in the controller, so it outlasts the
    // popup. The keyboard's row is always drawn, so that what Return would
    // load is visible.
    // Message thread only.
    class Controller::Popup : public juce::Component,
                              public juce::ListBoxModel
    {
    public:
        enum RowType
        {
            groupHeader = 0,
            preset = 1,
            separator = 2,
            savePreset = 3,
            deleteCurrentPreset = 4,
            selectUserIRs = 5,
            reloadDefaultIRs = 6
        };

        struct Row
        {
            int type = preset;
            juce::String key;       // header: the folder; preset: the full name
            juce::String text;      // what a header or preset row shows
            bool current = false;   // the current preset's row
            bool readOnly = false;  // a preset row's read-only flag
        };

        struct Callbacks
        {
            std::function<void (const juce::String&)> onSelectPreset;
            std::function<void()> onSavePreset;
            std::function<void()> onDeleteCurrentPreset;
            std::function<void()> onSelectUserIRs;
            std::function<void()> onReloadDefaultIRs;
        };

        Popup (Controller&, const Style&, const juce::String& currentName, std::vector<Row> rows, Callbacks);
        ~Popup() override;

        // Whether "Delete Current Preset" does anything (the current preset is
        // writable); an inert row only closes the list.
        bool deleteEnabled = false;

        // rowHeight x min (maxVisibleRows, visible rows) + 8.
        int getRequiredHeight() const;

        HoverListBox& getList() noexcept                            { return list; }
        const std::vector<Row>& getVisibleRows() const noexcept     { return visibleRows; }

        // The call-out box's top-left corner, where it goes back to whenever
        // the card changes height.
        void setAnchor (juce::Point<int>);

        // A click, or Return or Space on the selected row.
        void activateRow (int row);

        int getNumRows() override;
        void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int lastRowSelected) override;

        bool keyPressed (const juce::KeyPress&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        bool isGroupOpen (const juce::String& key) const;
        void rebuildVisibleRows (bool keepScrollPosition);
        void fitToRows();
        void scrollToRow (int row);
        void dismissBox();

        juce::WeakReference<Controller> owner;
        Style style;
        HoverListBox list { "PresetList", this };
        std::vector<Row> allRows;
        std::vector<Row> visibleRows;
        Callbacks callbacks;
        juce::Point<int> anchor;
        bool anchorStored = false;
        int currentRowToShow = -1;      // shown once the list has a size

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Popup)
    };
}
