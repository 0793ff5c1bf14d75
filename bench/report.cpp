#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "results.h"

namespace kovabench {

const Entry* Row::Find(const std::string& group) const {
  for (const Entry& entry : entries) {
    if (entry.group == group) return &entry;
  }
  return nullptr;
}

double Row::Memcpy() const {
  const Entry* limit = Find("limit");
  return limit != nullptr ? limit->gbps : 0;
}

const Entry* Row::BestPeer() const {
  const Entry* best = nullptr;
  for (const Entry& entry : entries) {
    if (entry.group == "peer" && (best == nullptr || entry.gbps > best->gbps)) best = &entry;
  }
  return best;
}

std::string SizeLabel(size_t size) {
  char text[32];
  if (size >= (1u << 20) && size % (1u << 20) == 0) {
    snprintf(text, sizeof text, "%zu MiB", size >> 20);
  } else if (size >= 1024 && size % 1024 == 0) {
    snprintf(text, sizeof text, "%zu KiB", size >> 10);
  } else {
    snprintf(text, sizeof text, "%zu B", size);
  }
  return text;
}

namespace {

std::string Fixed(double value, int digits) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Three significant figures in plain notation, enough for a GB/s figure.
std::string Rate(double gbps) {
  if (gbps >= 1000) return Fixed(gbps, 0);
  if (gbps >= 100) return Fixed(gbps, 1);
  if (gbps >= 10) return Fixed(gbps, 2);
  return Fixed(gbps, 3);
}

std::string Ratio(double value) { return value > 0 ? Fixed(value, 2) + "×" : "–"; }

double RatioTo(double value, double reference) { return reference > 0 ? value / reference : 0; }

std::string Escape(const std::string& text) {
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

std::string PeerCell(const Row& row) {
  const Entry* best = row.BestPeer();
  return best != nullptr ? Rate(best->gbps) + " (" + best->name + ")" : "–";
}

}  // namespace

void PrintRowText(const JobResult& job, const Row& row) {
  const double memcpyRate = row.Memcpy();
  const Entry* best = row.BestPeer();
  printf("%s, %s\n", job.title.c_str(), SizeLabel(row.size).c_str());
  for (const Entry& entry : row.entries) {
    printf("  %-36s %10s GB/s  %7s memcpy  %7s best peer  ±%2.0f%%%s\n", entry.name.c_str(),
           Rate(entry.gbps).c_str(), Ratio(RatioTo(entry.gbps, memcpyRate)).c_str(),
           best != nullptr ? Ratio(RatioTo(entry.gbps, best->gbps)).c_str() : "–",
           entry.spread * 100, entry.matches ? "" : "  (result differs from ours)");
  }
  fflush(stdout);
}

std::string SummaryMarkdown(const Run& run) {
  std::ostringstream out;
  out << "| job | size | frame GB/s | frame, checked strings | count + write GB/s | memcpy GB/s | "
         "best peer GB/s | frame ÷ memcpy | frame ÷ peer | passes ÷ peer |\n"
      << "|---|---|---:|---:|---:|---:|---|---:|---:|---:|\n";
  for (const JobResult& job : run.jobs) {
    for (const Row& row : job.rows) {
      if (job.rows.size() > 2 && row.size != job.rows[1].size && row.size != job.rows.back().size) {
        continue;  // the cache-resident middle and the largest size tell the story
      }
      const Entry* frame = row.Find("frame");
      const Entry* checked = row.Find("frame-checked");
      const Entry* passes = nullptr;
      for (const Entry& entry : row.entries) {
        if (entry.name == "count + write") passes = &entry;
      }
      const Entry* best = row.BestPeer();
      const double f = frame != nullptr ? frame->gbps : 0;
      const double p = passes != nullptr ? passes->gbps : 0;
      out << "| " << job.title << " | " << SizeLabel(row.size) << " | " << Rate(f) << " | "
          << (checked != nullptr ? Rate(checked->gbps) : "–") << " | " << Rate(p) << " | "
          << Rate(row.Memcpy()) << " | " << PeerCell(row) << " | "
          << Ratio(RatioTo(f, row.Memcpy())) << " | "
          << (best != nullptr ? Ratio(RatioTo(f, best->gbps)) : "–") << " | "
          << (best != nullptr ? Ratio(RatioTo(p, best->gbps)) : "–") << " |\n";
    }
  }
  return out.str();
}

std::string MarkdownReport(const Run& run) {
  std::ostringstream out;
  out << "# Benchmark: " << run.machine << ", " << run.target << "\n\n"
      << "- Compiler: " << run.compiler << "\n"
      << "- Peers: " << run.peers << "\n"
      << "- Scalar references: " << run.scalars << "\n"
      << "- Timing: " << run.settings << "\n"
      << "- Alignment: " << run.alignment << "\n"
      << "- GB/s are of input bytes (10^9 per second). \"frame\" is Invoke through the stand-in "
         "host plus the Release of the result, on an input string made once, with plain heap "
         "strings as a production host makes them; \"frame, checked strings\" the same with the "
         "stand-in host's guarded, poison-filled strings; \"count + write\" is both passes "
         "called directly into a 64-byte aligned buffer.\n\n"
      << "## Summary\n\n"
      << SummaryMarkdown(run) << "\n";

  out << "## Small calls (16-byte inputs, whole frame)\n\n"
      << "| method | calls/s | ns per call | ns, checked strings | ns with NewString + Release | "
         "ns in the passes |\n"
      << "|---|---:|---:|---:|---:|---:|\n";
  for (const SmallCall& call : run.smallCalls) {
    out << "| " << call.method << " | " << Fixed(call.callsPerSecond, 0) << " | "
        << Fixed(call.frameNs, 0) << " | " << Fixed(call.checkedNs, 0) << " | "
        << Fixed(call.withStringsNs, 0) << " | " << Fixed(call.passesNs, 1) << " |\n";
  }
  out << "\nThe stand-in host's own NewString + Release of 16 bytes takes "
      << Fixed(run.hostStringNs[0], 0) << " ns with plain strings and "
      << Fixed(run.hostStringNs[1], 0)
      << " ns with checked ones (a fresh mapping with a guard page, poison-filled).\n\n";

  out << "## Peak memory of a 16 MiB call\n\n"
      << "| method | input | input + result | the module asked for | host strings alive | "
         "measured peak growth |\n"
      << "|---|---|---:|---:|---:|---:|\n";
  for (const MemoryProbe& probe : run.memory) {
    auto mib = [](int64_t bytes) {
      return bytes < 0 ? std::string("n/a")
                       : Fixed(static_cast<double>(bytes) / (1 << 20), 2) + " MiB";
    };
    out << "| " << probe.method << " | " << probe.input << " | "
        << mib(probe.inputBytes + probe.resultBytes) << " | " << mib(probe.asked) << " | "
        << mib(probe.hostStrings) << " | " << mib(probe.measured) << " |\n";
  }
  out << "\n\"The module asked for\" sums the byte counts of its KOVABuildString calls (from the "
         "host's trace): the exact result length, nothing more. \"Host strings alive\" adds the "
         "input and, for a decoder, the DefineEncoding result, which shares the bytes of the "
         "module's string rather than copying them. The "
         "measured growth is the resident high-water mark during NewString, Invoke and both "
         "Releases over the resident size before them. Not measured under Windows (n/a): "
         "there the status file seen is the wine server's.\n\n";

  out << "## Every row\n\n";
  for (const JobResult& job : run.jobs) {
    out << "### " << job.title << "\n\n";
    if (!job.notes.empty()) out << job.notes << "\n\n";
    out << "| size | candidate | GB/s | ÷ memcpy | ÷ best peer | spread |\n"
        << "|---|---|---:|---:|---:|---:|\n";
    for (const Row& row : job.rows) {
      const Entry* best = row.BestPeer();
      for (const Entry& entry : row.entries) {
        out << "| " << SizeLabel(row.size) << " | " << entry.name
            << (entry.matches ? "" : " (result differs)") << " | " << Rate(entry.gbps) << " | "
            << Ratio(RatioTo(entry.gbps, row.Memcpy())) << " | "
            << (best != nullptr ? Ratio(RatioTo(entry.gbps, best->gbps)) : "–") << " | "
            << Fixed(entry.spread * 100, 0) << "% |\n";
      }
    }
    out << "\n";
  }
  return out.str();
}

// --- The chart ---------------------------------------------------------------

namespace {

struct Style {
  const char* color;
  const char* dash;  // stroke-dasharray, "" for solid
  double width;
};

Style StyleFor(const Entry& entry, int peerIndex) {
  static const char* const kPeerColors[] = {"#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"};
  if (entry.group == "frame") return {"#d62728", "", 2.5};
  if (entry.group == "frame-checked") return {"#d62728", "1,2", 1.4};
  if (entry.group == "host") return {"#ff9896", "4,2", 1.4};
  if (entry.group == "limit") return {"#000000", "6,3", 1.5};
  if (entry.group == "peer") return {kPeerColors[peerIndex % 4], "", 1.8};
  if (entry.group == "scalar")
    return {"#7f7f7f", entry.name.find("count") != std::string::npos ? "2,2" : "5,2,1,2", 1.4};
  if (entry.name == "count + write") return {"#1f77b4", "", 2.0};
  if (entry.name == "count pass") return {"#1f77b4", "2,2", 1.4};
  return {"#1f77b4", "7,3", 1.4};  // the write pass
}

// 0.01, 0.1, 1, 10, 100, ...
std::string TickLabel(double decade) {
  return decade < 0 ? Fixed(pow(10, decade), static_cast<int>(-decade)) : Fixed(pow(10, decade), 0);
}

}  // namespace

std::string SvgChart(const Run& run) {
  constexpr int kColumns = 3;
  constexpr double kPanelW = 520, kPanelH = 290;
  constexpr double kLeft = 52, kTop = 34, kPlotW = 250, kPlotH = 200;
  const int panels = static_cast<int>(run.jobs.size());
  const int rowsOfPanels = (panels + kColumns - 1) / kColumns;
  const double width = kColumns * kPanelW, height = 50 + rowsOfPanels * kPanelH;

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height
      << "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"11\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<text x=\"12\" y=\"24\" font-size=\"16\" font-weight=\"bold\">GB/s of input against "
         "input size: "
      << Escape(run.machine) << ", " << Escape(run.target) << "</text>\n"
      << "<text x=\"12\" y=\"42\" fill=\"#555\">log scales; red: the whole frame through the "
         "stand-in host with plain strings (dotted: with its checked strings; pink dashed: the "
         "host making one result-size string alone); blue: the "
         "passes alone; grey: scalar references; black dashed: memcpy; other colours: "
         "peers</text>\n";

  for (int index = 0; index < panels; ++index) {
    const JobResult& job = run.jobs[static_cast<size_t>(index)];
    if (job.rows.empty()) continue;
    const double ox = (index % kColumns) * kPanelW, oy = 50 + (index / kColumns) * kPanelH;
    const double px = ox + kLeft, py = oy + kTop;

    // Series by name, in the order of the first row; a count pass that is
    // pure arithmetic runs far above memcpy and is left off the scale.
    std::vector<std::string> names;
    double lo = 1e30, hi = 0, limitMax = 0;
    for (const Row& row : job.rows) limitMax = std::max(limitMax, row.Memcpy());
    std::map<std::string, bool> offScale;
    for (const Row& row : job.rows) {
      for (const Entry& entry : row.entries) {
        if (std::find(names.begin(), names.end(), entry.name) == names.end()) {
          names.push_back(entry.name);
        }
        if (limitMax > 0 && entry.gbps > 20 * limitMax) {
          offScale[entry.name] = true;
          continue;
        }
        if (entry.gbps > 0) {
          lo = std::min(lo, entry.gbps);
          hi = std::max(hi, entry.gbps);
        }
      }
    }
    if (hi <= 0) continue;
    const double yLo = floor(log10(lo)), yHi = std::max(yLo + 1, ceil(log10(hi)));
    const double xLo = log2(static_cast<double>(job.rows.front().size));
    const double xHi = std::max(xLo + 1, log2(static_cast<double>(job.rows.back().size)));
    auto X = [&](size_t size) {
      return px + (log2(static_cast<double>(size)) - xLo) / (xHi - xLo) * kPlotW;
    };
    auto Y = [&](double gbps) { return py + kPlotH - (log10(gbps) - yLo) / (yHi - yLo) * kPlotH; };

    svg << "<text x=\"" << ox + 12 << "\" y=\"" << oy + 20
        << "\" font-size=\"12\" font-weight=\"bold\">" << Escape(job.title) << "</text>\n"
        << "<rect x=\"" << px << "\" y=\"" << py << "\" width=\"" << kPlotW << "\" height=\""
        << kPlotH << "\" fill=\"none\" stroke=\"#999\"/>\n";
    for (double decade = yLo; decade <= yHi + 1e-9; ++decade) {
      const double y = Y(pow(10, decade));
      svg << "<line x1=\"" << px << "\" y1=\"" << y << "\" x2=\"" << px + kPlotW << "\" y2=\"" << y
          << "\" stroke=\"#e0e0e0\"/>\n"
          << "<text x=\"" << px - 6 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">"
          << Escape(TickLabel(decade)) << "</text>\n";
    }
    for (const Row& row : job.rows) {
      const double x = X(row.size);
      svg << "<line x1=\"" << x << "\" y1=\"" << py << "\" x2=\"" << x << "\" y2=\"" << py + kPlotH
          << "\" stroke=\"#e0e0e0\"/>\n"
          << "<text x=\"" << x << "\" y=\"" << py + kPlotH + 14 << "\" text-anchor=\"middle\">"
          << SizeLabel(row.size) << "</text>\n";
    }
    svg << "<text x=\"" << px - 40 << "\" y=\"" << py + kPlotH / 2 << "\" transform=\"rotate(-90 "
        << px - 40 << " " << py + kPlotH / 2 << ")\" text-anchor=\"middle\">GB/s</text>\n";

    int peerIndex = 0;
    double legendY = py + 4;
    for (const std::string& name : names) {
      Entry sample;
      std::string points;
      for (const Row& row : job.rows) {
        for (const Entry& entry : row.entries) {
          if (entry.name != name) continue;
          sample = entry;
          if (entry.gbps <= 0 || offScale[name]) continue;
          points += Fixed(X(row.size), 1) + "," + Fixed(Y(entry.gbps), 1) + " ";
        }
      }
      const Style style = StyleFor(sample, peerIndex);
      if (sample.group == "peer") ++peerIndex;
      const std::string dash =
          *style.dash ? std::string(" stroke-dasharray=\"") + style.dash + "\"" : "";
      if (!points.empty()) {
        svg << "<polyline fill=\"none\" stroke=\"" << style.color << "\" stroke-width=\""
            << style.width << "\"" << dash << " points=\"" << points << "\"/>\n";
      }
      const double lx = px + kPlotW + 14;
      svg << "<line x1=\"" << lx << "\" y1=\"" << legendY << "\" x2=\"" << lx + 22 << "\" y2=\""
          << legendY << "\" stroke=\"" << style.color << "\" stroke-width=\"" << style.width << "\""
          << dash << "/>\n"
          << "<text x=\"" << lx + 27 << "\" y=\"" << legendY + 4 << "\" font-size=\"10\">"
          << Escape(name) << (offScale[name] ? " (off the scale)" : "") << "</text>\n";
      legendY += 15;
    }
  }
  svg << "</svg>\n";
  return svg.str();
}

// --- Machine-readable results and their comparison --------------------------

std::string Tsv(const Run& run) {
  std::ostringstream out;
  out << "run\tmachine\t" << run.machine << "\nrun\ttarget\t" << run.target << "\nrun\tcompiler\t"
      << run.compiler << "\n";
  for (const JobResult& job : run.jobs) {
    for (const Row& row : job.rows) {
      for (const Entry& entry : row.entries) {
        out << "rate\t" << job.id << "\t" << row.size << "\t" << entry.name << "\t" << entry.group
            << "\t" << entry.gbps << "\t" << entry.spread << "\t" << job.title << "\n";
      }
    }
  }
  for (const SmallCall& call : run.smallCalls) {
    out << "call\t" << call.method << "\t" << call.callsPerSecond << "\t" << call.frameNs << "\t"
        << call.withStringsNs << "\t" << call.passesNs << "\n";
  }
  for (const MemoryProbe& probe : run.memory) {
    out << "memory\t" << probe.method << "\t" << probe.input << "\t" << probe.inputBytes << "\t"
        << probe.resultBytes << "\t" << probe.asked << "\t" << probe.measured << "\n";
  }
  return out.str();
}

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

struct Loaded {
  std::string target;
  std::map<std::string, double> rates;  // "id|size|name" -> GB/s
  std::map<std::string, double> calls;  // method -> calls/s
};

}  // namespace

bool CompareTsv(const std::vector<std::string>& paths, std::string* out, std::string* error) {
  std::vector<Loaded> runs;
  // Rows in the reference's order, with the titles it gave them.
  std::vector<std::pair<std::string, std::string>> keys;  // key, "title | size | name"
  std::vector<std::string> methods;
  for (const std::string& path : paths) {
    std::ifstream in(path);
    if (!in) {
      *error = "cannot read " + path;
      return false;
    }
    Loaded loaded;
    std::string line;
    while (std::getline(in, line)) {
      const std::vector<std::string> f = Fields(line);
      if (f.size() >= 3 && f[0] == "run" && f[1] == "target") loaded.target = f[2];
      if (f.size() >= 8 && f[0] == "rate") {
        if (f[4] != "frame" && f[3] != "count + write" && f[4] != "limit") continue;
        const std::string key = f[1] + "|" + f[2] + "|" + f[3];
        loaded.rates[key] = atof(f[5].c_str());
        if (runs.empty()) {
          keys.push_back(
              {key, f[7] + " | " + SizeLabel(strtoull(f[2].c_str(), nullptr, 10)) + " | " + f[3]});
        }
      }
      if (f.size() >= 3 && f[0] == "call") {
        loaded.calls[f[1]] = atof(f[2].c_str());
        if (runs.empty()) methods.push_back(f[1]);
      }
    }
    runs.push_back(std::move(loaded));
  }
  if (runs.empty()) {
    *error = "nothing to compare";
    return false;
  }
  std::ostringstream table;
  table << "| job | size | candidate |";
  for (const Loaded& run : runs) table << " " << run.target << " GB/s |";
  for (size_t i = 1; i < runs.size(); ++i)
    table << " " << runs[i].target << " ÷ " << runs[0].target << " |";
  table << "\n|---|---|---|";
  for (size_t i = 0; i < 2 * runs.size() - 1; ++i) table << "---:|";
  table << "\n";
  for (const auto& [key, label] : keys) {
    table << "| " << label << " |";
    for (const Loaded& run : runs) {
      const auto found = run.rates.find(key);
      table << " " << (found != run.rates.end() ? Rate(found->second) : "–") << " |";
    }
    const double reference = runs[0].rates[key];
    for (size_t i = 1; i < runs.size(); ++i) {
      const auto found = runs[i].rates.find(key);
      table << " "
            << (found != runs[i].rates.end() ? Ratio(RatioTo(found->second, reference)) : "–")
            << " |";
    }
    table << "\n";
  }
  table << "\n| method, 16-byte calls/s |";
  for (const Loaded& run : runs) table << " " << run.target << " |";
  table << "\n|---|";
  for (size_t i = 0; i < runs.size(); ++i) table << "---:|";
  table << "\n";
  for (const std::string& method : methods) {
    table << "| " << method << " |";
    for (const Loaded& run : runs) {
      const auto found = run.calls.find(method);
      table << " " << (found != run.calls.end() ? Fixed(found->second, 0) : "–") << " |";
    }
    table << "\n";
  }
  *out = table.str();
  return true;
}

}  // namespace kovabench
