/*
 * Walks a component's subtree depth first and, for each slider, button, combo box or TabButton
 * below it, sets that control's std::function callbacks to nullptr. The component passed in is not
 * cleared itself, only its descendants.
 */
#include "ControlCallbacks.h"

#include "InteractiveSlider.h"
#include "TabButton.h"

namespace
{
    void clearCallbacksOf (juce::Component& control)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (&control))
        {
            slider->onValueChange = nullptr;
            slider->onDragStart = nullptr;
            slider->onDragEnd = nullptr;

            // InteractiveSlider's extra callback is reached only through the Slider branch, so it
            // is cleared together with the Slider ones.
            if (auto* interactive = dynamic_cast<InteractiveSlider*> (slider))
                interactive->onAltOrDoubleClick = nullptr;
        }
        else if (auto* button = dynamic_cast<juce::Button*> (&control))
        {
            button->onClick = nullptr;
            button->onStateChange = nullptr;
        }
        else if (auto* comboBox = dynamic_cast<juce::ComboBox*> (&control))
        {
            comboBox->onChange = nullptr;
        }
        else if (auto* tab = dynamic_cast<TabButton*> (&control))
        {
            tab->onClick = nullptr;
            tab->onDoubleClick = nullptr;
            tab->onSecondaryClick = nullptr;
        }
    }

    void clearCallbacksBelow (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            clearCallbacksOf (*child);
            // Recursing after the child itself reaches every level of nesting; a leaf has no
            // children and ends the walk.
            clearCallbacksBelow (*child);
        }
    }
}

void clearControlCallbacks (juce::Component& owner)
{
    clearCallbacksBelow (owner);
}
