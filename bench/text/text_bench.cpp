// Prints, for lists of 10,000, 20,000 and 40,000 items (bulleted and numbered), the time of each
// conversion an editor's save and a task e-mail make, and the ratio of each size's time to the
// time of half as many items measured in the same run (best of several rounds). Goal: the ratio
// stays near 2 (the time grows with the number of items, not with its square); 2.5 or less.
// Every result is checked: the last item is in it, with its number where the form shows one.
// Usage: text_bench [rounds]
#include "platform/text/convert.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

std::string listHtml(int items, bool numbered) {
    std::string html = numbered ? "<ol>" : "<ul>";
    for (int i = 1; i <= items; ++i)
        html += "<li>item <strong>" + std::to_string(i) + "</strong> text</li>";
    html += numbered ? "</ol>" : "</ul>";
    return html;
}

double best(int rounds, const std::function<void()>& f) {
    double out = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        out = std::min(out, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return out;
}

void require(bool ok, const char* what, int items) {
    if (ok) return;
    std::fprintf(stderr, "wrong answer: %s of %d items\n", what, items);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int sizes[] = {5000, 10000, 20000, 40000};
    struct Step {
        const char* name;
        std::function<void(const std::string& html, const std::string& rtf, int items, bool numbered)> run;
    };
    const Step steps[] = {
        {"HTML to rich text", [](const std::string& html, const std::string&, int items, bool) {
             const std::string rtf = text::htmlToRtf(html);
             require(rtf.find(std::to_string(items)) != std::string::npos, "HTML to rich text", items);
         }},
        {"rich text to HTML", [](const std::string&, const std::string& rtf, int items, bool) {
             const std::string html = text::rtfToHtml(rtf);
             require(html.find("<strong>" + std::to_string(items) + "</strong>") != std::string::npos,
                     "rich text to HTML", items);
         }},
        {"editor's HTML cleaned", [](const std::string& html, const std::string&, int items, bool) {
             const std::string clean = text::cleanHtml(html);
             require(clean.find("<strong>" + std::to_string(items) + "</strong>") != std::string::npos, "cleaned HTML", items);
         }},
        {"HTML to plain text", [](const std::string& html, const std::string&, int items, bool numbered) {
             const std::string plain = text::htmlToPlainText(html);
             const std::string last = (numbered ? std::to_string(items) + ". " : std::string("\xE2\x80\xA2 ")) +
                                      "item " + std::to_string(items) + " text";
             require(plain.size() >= last.size() && plain.compare(plain.size() - last.size(), last.size(), last) == 0,
                     "HTML to plain text", items);
         }},
        {"rich text to plain text", [](const std::string&, const std::string& rtf, int items, bool numbered) {
             const std::string plain = text::rtfToPlainText(rtf);
             const std::string last = (numbered ? std::to_string(items) + ". " : std::string("\xE2\x80\xA2 ")) +
                                      "item " + std::to_string(items) + " text";
             require(plain.size() >= last.size() && plain.compare(plain.size() - last.size(), last.size(), last) == 0,
                     "rich text to plain text", items);
         }},
    };
    bool ok = true;
    for (const bool numbered : {false, true}) {
        std::printf("%s list\n", numbered ? "numbered" : "bulleted");
        for (const auto& step : steps) {
            double previous = 0;
            for (const int n : sizes) {
                const std::string html = listHtml(n, numbered);
                const std::string rtf = text::htmlToRtf(html);
                const double t = best(rounds, [&] { step.run(html, rtf, n, numbered); });
                if (previous > 0) {
                    const double ratio = t / previous;
                    if (ratio > 2.5) ok = false;
                    std::printf("  %-24s %6d items %9.1f ms  x%.2f of half as many\n", step.name, n, t * 1000, ratio);
                }
                previous = t;
            }
        }
    }
    std::printf("%s\n", ok ? "linear: every ratio within 2.5" : "NOT linear: a ratio above 2.5");
    return ok ? 0 : 1;
}
