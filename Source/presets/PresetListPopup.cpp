/*
 * Shows the preset list as a rounded card whose ListBox draws one row per entry of visibleRows,
 * rebuilt from allRows whenever a folder header opens or closes. Each click, and each plain Return
 * or Space, goes to activateRow. That either flips the header's entry in the controller's
 * groupExpanded map, or calls one of the callbacks and dismisses the enclosing CallOutBox. After
 * any rebuild, fitToRows resizes both the card and the box and pins the box back to its anchor.
 * The constructor and destructor set and clear presetPopupOpen and repaint every bar.
 */
#include "PresetListPopup.h"

#include "editor/CardPainter.h"
#include "editor/EmbeddedFonts.h"
#include "editor/MenuStyle.h"
#include "presets/PresetBar.h"

#include <optional>
#include <utility>

namespace vyrnox::presets
{
    namespace
    {
        // getRequiredHeight adds twice this, and resized insets the list by it on every side.
        constexpr int cardInset = 4;                // the list sits this far inside the card
        constexpr float rowCornerRadius = 12.0f;
        constexpr float cardCornerRadius = 12.0f;
        // Used only for "Delete Current Preset" when deleteEnabled is false.
        const juce::Colour greyedText { 0xff1c1c1c };
        const juce::Colour scrollTrack { 0xff383838 };

        // Shift, Ctrl or Alt make keyPressed pass the key to the list instead of acting on it.
        bool hasModifiers (const juce::KeyPress& key)
        {
            const auto mods = key.getModifiers();
            return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
        }

        // The four rows that run a callback. Headers and separators are left out, so only presets
        // and these rows get the hover fill.
        bool isActionRow (int type)
        {
            return type == Controller::Popup::savePreset || type == Controller::Popup::deleteCurrentPreset
                || type == Controller::Popup::selectUserIRs || type == Controller::Popup::reloadDefaultIRs;
        }
    }

    //==============================================================================
    Controller::Popup::Popup (Controller& controller, const Style& s, const juce::String&,
                              std::vector<Row> rows, Callbacks cb)
        : owner (&controller),
          style (s),
          allRows (std::move (rows)),
          callbacks (std::move (cb))
    {
        // The card has rounded corners, so the area outside them must stay see-through.
        setOpaque (false);
        // Needed so keyPressed receives Escape, Return and Space.
        setWantsKeyboardFocus (true);

        addAndMakeVisible (list);
        // jmax keeps a zero or negative style height from giving the list an unusable row height.
        list.setRowHeight (juce::jmax (1, style.rowHeight));
        list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

        for (auto* bar : { &list.getVerticalScrollBar(), &list.getHorizontalScrollBar() })
        {
            bar->setColour (juce::ScrollBar::trackColourId, scrollTrack);
            bar->setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        }

        // emplace leaves an existing entry alone, so a group closed in an earlier popup stays
        // closed, while a folder seen for the first time starts open.
        for (const auto& row : allRows)
            if (row.type == groupHeader)
                controller.groupExpanded.emplace (row.key, true);

        // There is no earlier scroll position to keep yet.
        rebuildVisibleRows (false);

        // Selects the first visible current preset and remembers it. If its group is closed, it is
        // not in visibleRows and nothing is selected. The list has no size yet, so resized scrolls
        // to it again.
        for (int i = 0; i < (int) visibleRows.size(); ++i)
        {
            if (visibleRows[(size_t) i].type == preset && visibleRows[(size_t) i].current)
            {
                list.selectRow (i, true, true);
                currentRowToShow = i;
                scrollToRow (i);
                break;
            }
        }

        // Set before the repaint so every bar reads the new value.
        presetPopupOpen = true;
        Bar::repaintAllBars();
    }

    Controller::Popup::~Popup()
    {
        presetPopupOpen = false;
        Bar::repaintAllBars();
    }

    int Controller::Popup::getRequiredHeight() const
    {
        // Example: rowHeight 30, maxVisibleRows 10 and 4 visible rows give 30 × 4 + 8 = 128.
        return style.rowHeight * juce::jmin (style.maxVisibleRows, (int) visibleRows.size()) + 2 * cardInset;
    }

    void Controller::Popup::setAnchor (juce::Point<int> position)
    {
        anchor = position;
        anchorStored = true;
    }

    bool Controller::Popup::isGroupOpen (const juce::String& key) const
    {
        // owner is a weak reference. Once the controller is gone, every group counts as open.
        if (owner == nullptr)
            return true;

        const auto found = owner->groupExpanded.find (key);
        // A key with no entry counts as open.
        return found == owner->groupExpanded.end() || found->second;
    }

    void Controller::Popup::rebuildVisibleRows (bool keepScrollPosition)
    {
        // Read before updateContent, which can move the viewport.
        const auto viewPosition = list.getViewport()->getViewPosition();

        visibleRows.clear();
        // Carries the last header's state to the presets that follow it. Presets before any
        // header, separators and action rows are always shown.
        bool open = true;

        for (const auto& row : allRows)
        {
            if (row.type == groupHeader)
            {
                open = isGroupOpen (row.key);
                visibleRows.push_back (row);
            }
            else if (row.type == preset)
            {
                if (open)
                    visibleRows.push_back (row);
            }
            else
            {
                visibleRows.push_back (row);
            }
        }

        list.updateContent();

        // Keeps the header that was just clicked under the mouse instead of letting the list jump.
        if (keepScrollPosition)
            list.getViewport()->setViewPosition (viewPosition);

        fitToRows();
        repaint();
    }

    void Controller::Popup::fitToRows()
    {
        const int h = getRequiredHeight();

        // An unchanged height would only move the box for nothing.
        if (h == getHeight())
            return;

        auto* box = findParentComponentOfClass<juce::CallOutBox>();

        // Outside a call-out box there is nothing to reposition.
        if (box == nullptr)
        {
            setSize (getWidth(), h);
            return;
        }

        // The box's first position becomes the anchor unless setAnchor was called earlier.
        if (! anchorStored)
            setAnchor (box->getPosition());

        // The box places itself anew when its content changes size; it is put
        // back under the bar, now and once more after it has settled.
        setSize (getWidth(), h);
        box->setSize (getWidth(), h);
        box->setTopLeftPosition (anchor);

        juce::Component::SafePointer<juce::CallOutBox> safeBox (box);
        const auto position = anchor;

        // A second placement after the box has settled. The SafePointer skips it if the box has
        // been dismissed in the meantime.
        juce::Timer::callAfterDelay (1, [safeBox, position]
        {
            if (auto* b = safeBox.getComponent())
                b->setTopLeftPosition (position);
        });
    }

    void Controller::Popup::scrollToRow (int row)
    {
        if (row < 0)
            return;

        // Puts the row second from the top: row 5 at height 30 gives view y 120, so row 4 shows
        // above it. The next call covers rows near the end, which cannot reach that position.
        list.getViewport()->setViewPosition (0, juce::jmax (0, row - 1) * list.getRowHeight());
        list.scrollToEnsureRowIsOnscreen (row);
    }

    void Controller::Popup::dismissBox()
    {
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }

    void Controller::Popup::activateRow (int rowIndex)
    {
        // Ignores -1 from returnKeyPressed when nothing is selected, and any stale index.
        if (! juce::isPositiveAndBelow (rowIndex, (int) visibleRows.size()))
            return;

        // A copy: a callback may rebuild or end the popup.
        const auto row = visibleRows[(size_t) rowIndex];
        // onSelectPreset may end the popup. If it does, self is null and dismissBox is skipped.
        juce::Component::SafePointer<Popup> self (this);

        switch (row.type)
        {
            case groupHeader:
                if (owner != nullptr)
                    owner->groupExpanded[row.key] = ! isGroupOpen (row.key);

                // The header itself always stays visible, so rowIndex still points at it after the
                // rebuild.
                rebuildVisibleRows (true);
                repaint();
                list.deselectAllRows();
                break;

            case separator:
                list.deselectAllRows();
                break;

            case preset:
                list.selectRow (rowIndex, true, true);

                if (auto select = callbacks.onSelectPreset)
                    select (row.key);

                if (self != nullptr)
                    dismissBox();

                break;

            case deleteCurrentPreset:
            {
                // The flag and the callback are read before dismissBox, so nothing on the popup is
                // touched after the box starts closing. An inert row only closes the list.
                const bool enabled = deleteEnabled;
                auto action = callbacks.onDeleteCurrentPreset;
                dismissBox();

                if (enabled && action != nullptr)
                    action();

                break;
            }

            case savePreset:
            case selectUserIRs:
            case reloadDefaultIRs:
            {
                // Chosen and copied before dismissing, for the same reason as the delete row.
                auto action = row.type == savePreset    ? callbacks.onSavePreset
                            : row.type == selectUserIRs ? callbacks.onSelectUserIRs
                                                        : callbacks.onReloadDefaultIRs;
                dismissBox();

                if (action != nullptr)
                    action();

                break;
            }

            default:
                break;
        }
    }

    //==============================================================================
    int Controller::Popup::getNumRows()
    {
        return (int) visibleRows.size();
    }

    void Controller::Popup::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
    {
        if (! juce::isPositiveAndBelow (rowNumber, (int) visibleRows.size()))
            return;

        const auto& row = visibleRows[(size_t) rowNumber];
        // A 20 px margin is kept free for text.
        const int textWidth = juce::jmax (0, width - 20);
        const bool hovered = rowNumber == list.getHoveredRow();

        // Example: width 200 and height 30 give a fill of (4, 2, 192, 26).
        const juce::Rectangle<float> background (4.0f, 2.0f,
                                                 (float) juce::jmax (0, width - 8),
                                                 (float) juce::jmax (0, height - 4));
        std::optional<juce::Colour> fill;

        // The order of the cases matters. The current preset is always filled, an action row is
        // filled when selected, and the delete row only when it is also enabled. After that comes
        // hover, then the keyboard selection.
        if (row.type == preset && row.current)
            fill = style.menuSelected;
        else if ((row.type == savePreset || row.type == selectUserIRs || row.type == reloadDefaultIRs) && rowIsSelected)
            fill = style.menuSelected;
        else if (row.type == deleteCurrentPreset && rowIsSelected && deleteEnabled)
            fill = style.menuSelected;
        else if ((row.type == preset || isActionRow (row.type)) && hovered)
            fill = style.menuHover.withAlpha ((juce::uint8) 0xd9);
        else if (rowIsSelected && row.type != separator)
            // The keyboard's row, wherever it is: Return acts on it.
            fill = style.menuHover.withAlpha ((juce::uint8) 0xd9);

        if (fill.has_value())
        {
            g.setColour (*fill);
            g.fillRoundedRectangle (background, rowCornerRadius);
        }

        const auto textArea = [height] (int x, int w) { return juce::Rectangle<int> (x, 0, w, height); };

        switch (row.type)
        {
            case groupHeader:
            {
                g.setColour (juce::Colours::white);
                g.setFont (makeMontserratBoldFont (18.0f));
                g.drawText (row.text, textArea (10, juce::jmax (0, textWidth - 26)), juce::Justification::centredLeft, true);
                // The glyph sits 30 px from the right edge, drawn bright when the group is open
                // and faint when closed.
                drawMenuFolderGlyph (g, juce::Rectangle<int> (width - 30, 6, 20, juce::jmax (0, height - 12)).toFloat(),
                                     isGroupOpen (row.key) ? 0.9f : 0.45f);
                break;
            }

            case preset:
            {
                g.setColour (juce::Colours::white);
                g.setFont (makeMontserratMediumFont (18.0f));

                if (row.current)
                {
                    // m caps the tick column at 16 px. The tick is drawn m − 4 wide at x 12, and
                    // the name starts at m + 10, which is 26 px for a wide row.
                    const int m = juce::jmin (textWidth, 16);
                    drawMenuTickGlyph (g, juce::Rectangle<int> (12, 6, juce::jmax (0, m - 4), juce::jmax (0, height - 12)).toFloat());
                    g.setColour (juce::Colours::white);
                    g.drawText ("  " + row.text, textArea (m + 10, textWidth - m), juce::Justification::centredLeft, true);
                }
                else
                {
                    // Seven spaces line the name up behind the tick of the current row.
                    g.drawText ("       " + row.text, textArea (10, textWidth), juce::Justification::centredLeft, true);
                }

                break;
            }

            case separator:
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
                // A 1 px line across the middle of the row, 14 px in from each side.
                g.fillRect (14, height / 2, juce::jmax (0, width - 28), 1);
                break;

            case savePreset:
            case selectUserIRs:
            case reloadDefaultIRs:
            case deleteCurrentPreset:
            {
                const juce::String text = row.type == savePreset    ? "Save Preset"
                                        : row.type == selectUserIRs ? "Select User IRs"
                                        : row.type == reloadDefaultIRs ? "Reload Default IRs"
                                                                       : "Delete Current Preset";
                // A greyed row still closes the list when activated (see activateRow).
                const bool greyed = row.type == deleteCurrentPreset && ! deleteEnabled;

                g.setColour (greyed ? greyedText : juce::Colours::white);
                g.setFont (makeMontserratMediumFont (18.0f));
                g.drawText (text, textArea (10, textWidth), juce::Justification::centredLeft, true);
                break;
            }

            default:
                break;
        }
    }

    void Controller::Popup::listBoxItemClicked (int row, const juce::MouseEvent&)
    {
        if (juce::isPositiveAndBelow (row, (int) visibleRows.size()))
            activateRow (row);
    }

    void Controller::Popup::returnKeyPressed (int lastRowSelected)
    {
        // The list hands Return over whatever the modifiers; only a plain one
        // acts, as in keyPressed.
        if (juce::ModifierKeys::currentModifiers.isShiftDown() || juce::ModifierKeys::currentModifiers.isCtrlDown()
             || juce::ModifierKeys::currentModifiers.isAltDown())
            return;

        // lastRowSelected may be -1, which activateRow ignores.
        activateRow (lastRowSelected);
    }

    bool Controller::Popup::keyPressed (const juce::KeyPress& key)
    {
        if (! hasModifiers (key))
        {
            // Only an unmodified Escape, Return or Space is handled here. Arrow keys and modified
            // keys go to the list.
            if (key.isKeyCode (juce::KeyPress::escapeKey))
            {
                dismissBox();
                return true;
            }

            if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::spaceKey))
            {
                const int selected = list.getSelectedRow();

                if (selected >= 0)
                    activateRow (selected);

                // Consumed even when no row is selected, so the list never sees a plain Return.
                return true;
            }
        }

        return list.keyPressed (key);
    }

    void Controller::Popup::paint (juce::Graphics& g)
    {
        auto card = makeMenuStyle (style.menuAccent);
        card.cornerRadius = cardCornerRadius;
        // The same card style as the other menus, with a fixed 12 px corner.
        drawCard (g, getLocalBounds().toFloat(), card);
    }

    void Controller::Popup::resized()
    {
        list.setBounds (cardInset, cardInset,
                        juce::jmax (0, getWidth() - 2 * cardInset),
                        juce::jmax (0, getHeight() - 2 * cardInset));

        // Scrolling needs the list's final size: before it, the current row
        // would land outside the visible area.
        if (currentRowToShow >= 0 && list.getHeight() > 0)
        {
            // std::exchange resets the index to -1, so the scroll happens only once, on the first
            // resize that gives the list a height.
            scrollToRow (std::exchange (currentRowToShow, -1));
        }
    }
}
