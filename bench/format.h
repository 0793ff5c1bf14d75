// The figures' formats, shared by the text, Markdown, chart and comparison.
#ifndef KOVA_BENCH_FORMAT_H
#define KOVA_BENCH_FORMAT_H

#include <stdio.h>

#include <string>

namespace kovabench {

inline std::string Fixed(double value, int digits) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Three significant figures in plain notation, enough for a GB/s figure.
inline std::string Rate(double gbps) {
  if (gbps >= 1000) return Fixed(gbps, 0);
  if (gbps >= 100) return Fixed(gbps, 1);
  if (gbps >= 10) return Fixed(gbps, 2);
  return Fixed(gbps, 3);
}

inline std::string Ratio(double value) { return value > 0 ? Fixed(value, 2) + "×" : "–"; }

inline double RatioTo(double value, double reference) {
  return reference > 0 ? value / reference : 0;
}

inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kovabench

#endif
