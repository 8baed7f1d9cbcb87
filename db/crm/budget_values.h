#pragma once
// The deterministic monthly figures that crm_budget_fill writes into CUSTOMERBUDGET's arrays, and
// the slice description (SDL) that reads or writes one whole array. Shared by the tool and its tests.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <ibase.h>

namespace crmdb {

inline constexpr int kBudgetPeriods = 13;  // elements [1:13]

// The ten array columns, in the order the budget report lists them.
inline constexpr std::array<const char*, 10> kBudgetArrays = {
    "THISYEAR", "LASTYEAR", "FUTURE", "ACTUALTHIS", "ACTUALLAST",
    "THISQTY",  "LASTQTY",  "FUTUREQTY", "ACTUALQTY", "ACTUALLASTQTY"};

inline std::uint32_t budgetSeed(std::string_view customer, std::string_view item) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (std::string_view part : {customer, std::string_view("|"), item})
        for (unsigned char c : part) h = (h ^ c) * 16777619u;
    return h;
}

// Quantity of one of the five quantity arrays (0 THISQTY .. 4 ACTUALLASTQTY) for a month 1..13.
// Customers whose code starts with "OBR" have no future budget, so that a value-kind filter has
// a row to leave out; actual figures stop after month 6.
inline double budgetQuantity(std::string_view customer, std::string_view item, int kind, int month) {
    const std::uint32_t seed = budgetSeed(customer, item);
    const double q = 5 + seed % 20;
    switch (kind) {
        case 0: return q + month % 4;
        case 1: return q + (month + 1) % 3;
        case 2: return customer.substr(0, 3) == "OBR" ? 0.0 : q + 2;
        case 3: return month <= 6 ? q + month % 3 : 0.0;
        default: return q + month % 2;
    }
}

inline double budgetUnitPrice(std::string_view customer, std::string_view item) {
    return (20 + (budgetSeed(customer, item) >> 8) % 180) / 2.0;  // 10.00 .. 99.50, exact in binary
}

// Value of array column `array` (index into kBudgetArrays) for a month 1..13.
inline double budgetValue(std::string_view customer, std::string_view item, int array, int month) {
    if (array >= 5) return budgetQuantity(customer, item, array - 5, month);
    return budgetQuantity(customer, item, array, month) * budgetUnitPrice(customer, item);
}

// SDL for the whole array [1:13] of DOUBLE PRECISION column `field` of CUSTOMERBUDGET.
inline std::vector<unsigned char> budgetSliceSdl(std::string_view field) {
    static constexpr std::string_view relation = "CUSTOMERBUDGET";
    std::vector<unsigned char> sdl;
    sdl.reserve(64);
    auto name = [&sdl](unsigned char tag, std::string_view text) {
        sdl.push_back(tag);
        sdl.push_back(static_cast<unsigned char>(text.size()));
        for (char c : text) sdl.push_back(static_cast<unsigned char>(c));
    };
    for (int b : {isc_sdl_version1, isc_sdl_struct, 1, static_cast<int>(blr_double)})
        sdl.push_back(static_cast<unsigned char>(b));
    name(isc_sdl_relation, relation);
    name(isc_sdl_field, field);
    // for variable 0 from 1 to 13: element (variable 0)
    for (int b : {isc_sdl_do1, 0, isc_sdl_tiny_integer, kBudgetPeriods, isc_sdl_element, 1,
                            isc_sdl_scalar, 0, 1, isc_sdl_variable, 0, isc_sdl_eoc})
        sdl.push_back(static_cast<unsigned char>(b));
    return sdl;
}

}  // namespace crmdb
