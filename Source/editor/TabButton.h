#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One of the top bar's page buttons: an "on" or "off" icon depending on whether
// its page is bypassed, a white veil under the mouse, and three callbacks.
// Clicks act on mouse-down; a double-click delivers its two presses (onClick
// twice) before onDoubleClick.
class TabButton : public juce::Component,
                  private juce::Timer
{
public:
    explicit TabButton (juce::String tabName);

    std::function<void()> onClick;
    std::function<void()> onDoubleClick;
    std::function<void()> onSecondaryClick; // right button or Ctrl held on mouse-down

    void setIcons (juce::Image offIcon, juce::Image onIcon);

    const juce::String& getTabName() const noexcept { return tabName; }

    // The editor marks its current page; the button's own painting ignores it.
    void setSelected (bool);
    bool isSelected() const noexcept { return selected; }

    // A bypassed page's tab shows its off icon.
    void setBypassed (bool);
    bool isBypassed() const noexcept { return bypassed; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    juce::String tabName;
    bool selected = false;
    bool bypassed = false;
    juce::Image offIcon, onIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabButton)
};
