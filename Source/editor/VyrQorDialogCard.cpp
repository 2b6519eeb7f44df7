/*
 * Paints the card over the component's whole bounds through the shared card painter, with its
 * corners rounded by 12.
 */
#include "VyrQorDialogCard.h"

#include "CardPainter.h"

VyrQorDialogCard::VyrQorDialogCard()
{
    setOpaque (false);
}

void VyrQorDialogCard::paint (juce::Graphics& g)
{
    CardStyle style;
    style.cornerRadius = 12.0f;
    drawCard (g, getLocalBounds().toFloat(), style);
}
