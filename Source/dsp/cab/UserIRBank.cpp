#include "UserIRBank.h"

namespace AmpCore
{
    UserIRBank::UserIRBank()
        : list (std::make_shared<const List>())
    {
    }

    void UserIRBank::replaceAll (List&& irs)
    {
        std::shared_ptr<const List> fresh = std::make_shared<const List> (std::move (irs));

        // The exchange hands the old list back, so it is released here (or by
        // its last reader) and never inside the store.
        auto old = std::atomic_exchange (&list, std::move (fresh));
        old.reset();

        generation.fetch_add (1, std::memory_order_acq_rel);
    }

    std::shared_ptr<const UserIRBank::List> UserIRBank::getList() const
    {
        return std::atomic_load (&list);
    }

    juce::StringArray UserIRBank::getPaths() const
    {
        const auto snapshot = getList();
        juce::StringArray paths;

        for (const auto& ir : *snapshot)
            paths.add (ir.path);

        return paths;
    }

    juce::StringArray UserIRBank::getNames() const
    {
        const auto snapshot = getList();
        juce::StringArray names;

        for (const auto& ir : *snapshot)
            names.add (ir.name);

        return names;
    }
}
