#pragma once

// What the cabinet selector's tests share: a real, prepared processor and the
// two selectors at their places on a page-sized backdrop (cab 1 left, cab 2
// right, as the cabinet page lays them out), the shared menu they open, and
// user banks made in memory.

#include "EditorTestSupport.h"

#include "editor/HoverListBox.h"
#include "editor/SharedMenu.h"
#include "editor/UiAnimations.h"
#include "parameters/ParameterTable.h"
#include "processor/EmbeddedResources.h"
#include "editor/Palette.h"
#include "views/CabSelector.h"

namespace CabSelectorTest
{
    const juce::Rectangle<int> cab1Bounds { 48, 392, 384, 40 }, cab2Bounds { 560, 392, 384, 40 };

    // The bar's parts, in selector coordinates.
    const juce::Point<float> previousAt { 16.0f, 20.0f }, comboAt { 192.0f, 20.0f }, nextAt { 368.0f, 20.0f };

    // A bank entry whose samples are a spike at the start and a second spike
    // `marker` samples later, so that entries can be told apart.
    inline AmpCore::UserIRBank::IR makeIR (const juce::String& name, int marker = 10)
    {
        AmpCore::UserIRBank::IR ir;
        ir.samples.setSize (1, 4800);
        ir.samples.clear();
        ir.samples.setSample (0, 0, 1.0f);
        ir.samples.setSample (0, marker, 0.5f);
        ir.sampleRate = 48000.0;
        ir.name = name;
        ir.path = "/nowhere/" + name + ".wav";
        return ir;
    }

    class Fixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            processor = EditorTest::makePreparedProcessor();
            backdrop.setSize (992, 576);
            cab1 = std::make_unique<CabSelector> (*processor, "cab1Index");
            cab2 = std::make_unique<CabSelector> (*processor, "cab2Index");
            backdrop.addAndMakeVisible (*cab1);
            backdrop.addAndMakeVisible (*cab2);
            cab1->setBounds (cab1Bounds);
            cab2->setBounds (cab2Bounds);
            GuiTest::showOnDesktop (backdrop);
            GuiTest::hoverAway (backdrop);
        }

        void TearDown() override
        {
            closeMenu();
            cab1.reset();
            cab2.reset();
            backdrop.removeFromDesktop();
            GuiTest::pump (20);
            UiAnimationDetail::setClockForTesting ({});

            if (processor != nullptr)
                processor->releaseResources();

            processor.reset();
        }

        void installBank (const juce::StringArray& names)
        {
            std::vector<AmpCore::UserIRBank::IR> irs;

            for (int i = 0; i < names.size(); ++i)
                irs.push_back (makeIR (names[i], 10 + i));

            processor->setUserIRBank (std::move (irs));
        }

        juce::RangedAudioParameter& param (Param p)
        {
            return *processor->getValueTreeState().getParameter (ParameterSpec::idOf (p));
        }

        int cabIndex (Param p)
        {
            return juce::roundToInt (processor->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (p))->load());
        }

        // Sets a cabinet index as a host would.
        void setCabIndex (Param p, int index)
        {
            auto& parameter = param (p);
            parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) index));
            GuiTest::pump (10);
        }

        juce::CallOutBox* findBox() const
        {
            for (auto* child : backdrop.getChildren())
                if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                    return box;

            return nullptr;
        }

        vyrnox::presets::HoverListBox* findList() const
        {
            if (auto* box = findBox(); box != nullptr && box->getNumChildComponents() > 0)
                for (auto* child : box->getChildComponent (0)->getChildren())
                    if (auto* list = dynamic_cast<vyrnox::presets::HoverListBox*> (child))
                        return list;

            return nullptr;
        }

        // Clicks the selector's combo box and waits for the menu's fade-in.
        bool openMenu (CabSelector& cab)
        {
            GuiTest::click (cab, comboAt);
            return GuiTest::pumpUntil ([this] { return findList() != nullptr && findBox()->getAlpha() >= 1.0f; });
        }

        // Clicks a row of the open menu (rows count from 0 with the two action
        // rows and the separator), scrolling it into view first.
        void clickMenuRow (int row)
        {
            // The menu may close, and free its list, while the loop turns.
            juce::Component::SafePointer<vyrnox::presets::HoverListBox> list (findList());
            ASSERT_NE (list.getComponent(), nullptr);
            list->scrollToEnsureRowIsOnscreen (row);
            GuiTest::pump (10);
            ASSERT_NE (list.getComponent(), nullptr) << "the menu closed before its row was clicked";
            const auto area = list->getRowPosition (row, true);
            GuiTest::click (*list, area.getCentre().toFloat());
            GuiTest::pump (20);
        }

        void closeMenu()
        {
            if (auto* box = findBox())
            {
                box->dismiss();
                GuiTest::pumpUntil ([this] { return findBox() == nullptr; });
            }
        }

        std::unique_ptr<QorvaneAudioProcessor> processor;
        juce::Component backdrop;
        std::unique_ptr<CabSelector> cab1, cab2;
    };
}
