#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The closing table of a benchmark program: one row per budget, with what was
// measured, the limit and PASS, MISS or n/a, in columns as wide as their text.
struct BudgetSummary
{
    void row (const std::string& what, const std::string& measured, const std::string& limit, std::optional<bool> pass)
    {
        rows.push_back ({ what, measured, limit, pass.has_value() ? (*pass ? "PASS" : "MISS") : "n/a" });
    }

    // The first two column titles name what the rows measure.
    void print (const std::string& targetTitle, const std::string& measuredTitle) const
    {
        const std::array<std::string, 4> header { targetTitle, measuredTitle, "limit", "verdict" };
        std::array<int, 4> widths {};

        for (size_t i = 0; i < 4; ++i)
            widths[i] = (int) header[i].size();

        for (const auto& r : rows)
            for (size_t i = 0; i < 4; ++i)
                widths[i] = std::max (widths[i], (int) r[i].size());

        const auto printRow = [&widths] (const std::array<std::string, 4>& r)
        {
            std::printf ("%-*s  %-*s  %-*s  %s\n", widths[0], r[0].c_str(), widths[1], r[1].c_str(), widths[2], r[2].c_str(),
                         r[3].c_str());
        };

        std::printf ("\n");
        printRow (header);
        std::printf ("%s\n", std::string ((size_t) (widths[0] + widths[1] + widths[2] + widths[3] + 6), '-').c_str());

        for (const auto& r : rows)
            printRow (r);
    }

    std::vector<std::array<std::string, 4>> rows;
};
