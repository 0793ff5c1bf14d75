/*
 * Turns benchmark results into SVG text. The full chart hands its run to the drawing code
 * unchanged, while the summary first builds a reduced run with at most three series per job. For
 * each job the drawing code first collects the series names and the range of rates, because the
 * log scales must be fixed before a point can be placed, then draws the grid, the lines and the
 * legend. Entries are tied into one line by their name alone, and styled mainly by their group.
 */
#include <math.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "format.h"
#include "results.h"

namespace kovabench {

namespace {

// Both pointers refer to string literals, so a Style can be copied and kept after the entry it was
// chosen for is gone.
struct Style {
  const char* color;
  const char* dash;  // stroke-dasharray, "" for solid
  double width;
};

// The group decides first; the name matters only for scalar entries and for those that match no
// group, which are drawn blue. Peer colours repeat after four: index 4 gives 4 % 4 = 0, the first
// green again.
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
  // A negative decade needs as many decimals as its distance from zero: -2 gives 0.01 with two
  // decimals, where none would print 0.
  return decade < 0 ? Fixed(pow(10, decade), static_cast<int>(-decade)) : Fixed(pow(10, decade), 0);
}

// Panels of kColumns in rows, one a job, each every series of that job;
// heading and key (the line under it, saying what each colour is) as text.
std::string Chart(const Run& run, const std::string& heading, const std::string& key) {
  constexpr int kColumns = 3;
  // Of the 520 units across, 52 + 250 hold the scale labels and the plot, which leaves 218 to the
  // right for the legend.
  constexpr double kPanelW = 520, kPanelH = 290;
  constexpr double kLeft = 52, kTop = 34, kPlotW = 250, kPlotH = 200;
  const int panels = static_cast<int>(run.jobs.size());
  // Rounds up, so 4 jobs take (4 + 2) / 3 = 2 rows of panels.
  const int rowsOfPanels = (panels + kColumns - 1) / kColumns;
  const double width = kColumns * kPanelW, height = 50 + rowsOfPanels * kPanelH;

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height
      << "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"11\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<text x=\"12\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" << Escape(heading)
      << "</text>\n"
      << "<text x=\"12\" y=\"42\" fill=\"#555\">" << Escape(key) << "</text>\n";

  for (int index = 0; index < panels; ++index) {
    const JobResult& job = run.jobs[static_cast<size_t>(index)];
    // The cell of an empty job stays blank in the grid; front() and back() below need at least one
    // row.
    if (job.rows.empty()) continue;
    // Index 4 falls in column 1 of row 1: ox = 520, oy = 50 + 290 = 340, the 50 being the room for
    // the heading and key.
    const double ox = (index % kColumns) * kPanelW, oy = 50 + (index / kColumns) * kPanelH;
    const double px = ox + kLeft, py = oy + kTop;

    // Series by name, in the order of the first row; a count pass that is
    // pure arithmetic runs far above memcpy and is left off the scale.
    std::vector<std::string> names;
    // hi stays 0 until a positive rate is seen, which the test after the loops relies on.
    double lo = 1e30, hi = 0, limitMax = 0;
    for (const Row& row : job.rows) limitMax = std::max(limitMax, row.Memcpy());
    std::map<std::string, bool> offScale;
    for (const Row& row : job.rows) {
      for (const Entry& entry : row.entries) {
        if (std::find(names.begin(), names.end(), entry.name) == names.end()) {
          names.push_back(entry.name);
        }
        // One such rate marks the whole series: with a limit of 10 GB/s, anything above 200.
        // Without a limit no series is marked.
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
    // With no positive rate there is no logarithm to scale by, so the panel is left out, title
    // included.
    if (hi <= 0) continue;
    // The axis spans whole decades: rates from 0.3 to 12 give -1 to 2. The max keeps it at least
    // one decade high, or rates all exactly 1 would make Y divide by zero.
    const double yLo = floor(log10(lo)), yHi = std::max(yLo + 1, ceil(log10(hi)));
    // The first and last rows are taken as the ends of the axis, so rows must come in ascending
    // size, and sizes must be above zero.
    const double xLo = log2(static_cast<double>(job.rows.front().size));
    const double xHi = std::max(xLo + 1, log2(static_cast<double>(job.rows.back().size)));
    // With sizes from 1024 to 65536 the axis runs from 10 to 16, so 4096 lands (12 - 10) / 6, a
    // third of the way across.
    auto X = [&](size_t size) {
      return px + (log2(static_cast<double>(size)) - xLo) / (xHi - xLo) * kPlotW;
    };
    // SVG's y grows downwards, hence the subtraction from the bottom edge.
    auto Y = [&](double gbps) { return py + kPlotH - (log10(gbps) - yLo) / (yHi - yLo) * kPlotH; };

    svg << "<text x=\"" << ox + 12 << "\" y=\"" << oy + 20
        << "\" font-size=\"12\" font-weight=\"bold\">" << Escape(job.title) << "</text>\n"
        << "<rect x=\"" << px << "\" y=\"" << py << "\" width=\"" << kPlotW << "\" height=\""
        << kPlotH << "\" fill=\"none\" stroke=\"#999\"/>\n";
    // Both edges get a line: -1 to 2 draws four, at 0.1, 1, 10 and 100.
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
    // The rotation is given the text's own anchor as its centre; without it the label would swing
    // around the origin of the drawing.
    svg << "<text x=\"" << px - 40 << "\" y=\"" << py + kPlotH / 2 << "\" transform=\"rotate(-90 "
        << px - 40 << " " << py + kPlotH / 2 << ")\" text-anchor=\"middle\">GB/s</text>\n";

    // Restarts in each panel, so a peer's colour follows its place within the job.
    int peerIndex = 0;
    double legendY = py + 4;
    for (const std::string& name : names) {
      Entry sample;
      std::string points;
      for (const Row& row : job.rows) {
        for (const Entry& entry : row.entries) {
          if (entry.name != name) continue;
          // Set before the skip below, so that a series with no point to draw still gets its style
          // and legend line.
          sample = entry;
          // A skipped point leaves no gap: the line joins its neighbours.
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

}  // namespace

// The key describes the colours and dashes that StyleFor picks, so the two must be changed
// together.
std::string SvgChart(const Run& run) {
  return Chart(run, "GB/s of input against input size: " + run.machine + ", " + run.target,
               "log scales; red: the whole frame through the stand-in host with plain strings "
               "(dotted: with its checked strings; pink dashed: the host making one result-size "
               "string alone); blue: the passes alone; grey: scalar references; black dashed: "
               "memcpy; other colours: peers");
}

std::string SummarySvgChart(const Run& run) {
  // Each summary job cut down to three series: ours through the whole
  // frame, the fastest peer of each size under one name, and memcpy.
  Run summary;
  for (const JobResult& job : run.jobs) {
    if (!job.summary) continue;
    JobResult cut;
    cut.title = job.title;
    // Gathered over all rows before any is rebuilt: the label must be the same in each row, or
    // Chart would split the peers into several lines. If A wins at one size and B at another, both
    // rows carry "A / B".
    std::vector<std::string> peerNames;
    for (const Row& row : job.rows) {
      const Entry* best = row.BestPeer();
      if (best != nullptr &&
          std::find(peerNames.begin(), peerNames.end(), best->name) == peerNames.end()) {
        peerNames.push_back(best->name);
      }
    }
    std::string peerLabel;
    for (const std::string& name : peerNames) peerLabel += (peerLabel.empty() ? "" : " / ") + name;
    for (const Row& row : job.rows) {
      Row kept;
      kept.size = row.size;
      if (const Entry* frame = row.Find("frame")) {
        kept.entries.push_back(*frame);
        // Only the copy's name changes; its group stays "frame", by which StyleFor still draws it
        // red.
        kept.entries.back().name = "ours";
      }
      if (const Entry* best = row.BestPeer()) {
        kept.entries.push_back(*best);
        kept.entries.back().name = peerLabel;
      }
      if (const Entry* limit = row.Find("limit")) kept.entries.push_back(*limit);
      // Kept even if a series is missing from it, so the size still gets its tick.
      cut.rows.push_back(kept);
    }
    summary.jobs.push_back(cut);
  }
  // The reduced run carries jobs only, so the machine and target are read from the full one.
  return Chart(
      summary,
      "GB/s of input against input size, one method each: " + run.machine + ", " + run.target,
      "log scales; red: ours, the whole call through the stand-in host with plain "
      "strings; green: the fastest peer at each size; black dashed: memcpy");
}

}  // namespace kovabench
