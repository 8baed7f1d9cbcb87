#pragma once
// Quantities and prices whose products binary doubles cannot hold (3 x 0.075 is 0.225, held as
// 0.22499999...), each with the value a page shows for it: rounded half away from zero, once.
// Together they make 0.225 + 0.435 + 3.015 + 5.35 = 9.025.
struct HalfCentLine {
    const char* qty;
    const char* price;
    const char* shown;
};

inline constexpr HalfCentLine kHalfCentLines[] = {
    {"3", "0.075", "0.23"}, {"3", "0.145", "0.44"}, {"3", "1.005", "3.02"}, {"2", "2.675", "5.35"}};
