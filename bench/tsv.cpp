/*
 * Turns a measured run into tab-separated text and back, and sets several such texts side by side
 * in Markdown tables. Tsv writes the records, and ParseTsv rebuilds a whole Run from them, with
 * ReadTsv adding the file handling and the path in error messages. CompareTsv does not go through
 * ParseTsv: it splits the lines with the same Fields helper, keeps the few figures its tables need
 * and ignores what it does not know. The column positions are therefore shared by three functions,
 * and a change to a record in Tsv has to be followed in both readers.
 */
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>

#include "format.h"
#include "results.h"

namespace kovabench {

// One record a line, tab-separated, the kind first: "run" (what ran where),
// "job", "rate" (one candidate of one row), "call" (16-byte calls) and
// "memory". Fields are only ever added at the end of a record, so that
// --compare reads every run written since the format began.
std::string Tsv(const Run& run) {
  // Text fields go out unescaped, so none may hold a tab or a newline. Doubles take the stream's
  // default six significant digits: 1234567.8 is written as 1.23457e+06 and reads back as 1234570.
  std::ostringstream out;
  out << "run\tmachine\t" << run.machine << "\nrun\ttarget\t" << run.target << "\nrun\tcompiler\t"
      << run.compiler << "\nrun\tpeers\t" << run.peers << "\nrun\tscalars\t" << run.scalars
      << "\nrun\tkernel\t" << run.kernel << "\nrun\tfeatures\t" << run.features
      << "\nrun\tsettings\t" << run.settings << "\nrun\talignment\t" << run.alignment
      << "\nrun\thost-string-ns\t" << run.hostStringNs[0] << "\t" << run.hostStringNs[1] << "\n";
  // All jobs come before the first rate because ParseTsv lists jobs in the order it first meets
  // their ids; a job without rows also survives the round trip this way.
  for (const JobResult& job : run.jobs) {
    out << "job\t" << job.id << "\t" << job.title << "\t" << (job.summary ? 1 : 0) << "\t"
        << job.notes << "\n";
  }
  for (const JobResult& job : run.jobs) {
    for (const Row& row : job.rows) {
      for (const Entry& entry : row.entries) {
        // The title repeats what the job record holds, because CompareTsv takes its row labels
        // from here and never looks at job records.
        out << "rate\t" << job.id << "\t" << row.size << "\t" << entry.name << "\t" << entry.group
            << "\t" << entry.gbps << "\t" << entry.spread << "\t" << job.title << "\t"
            << (entry.matches ? 1 : 0) << "\n";
      }
    }
  }
  for (const SmallCall& call : run.smallCalls) {
    // The columns do not follow the order of SmallCall's members: checkedNs stands last, where a
    // reader can find it missing from a shorter record.
    out << "call\t" << call.method << "\t" << call.callsPerSecond << "\t" << call.frameNs << "\t"
        << call.withStringsNs << "\t" << call.passesNs << "\t" << call.checkedNs << "\n";
  }
  for (const MemoryProbe& probe : run.memory) {
    out << "memory\t" << probe.method << "\t" << probe.input << "\t" << probe.inputBytes << "\t"
        << probe.resultBytes << "\t" << probe.asked << "\t" << probe.measured << "\t"
        << probe.hostStrings << "\n";
  }
  return out.str();
}

namespace {

// Splits at every tab and keeps empty fields, so "a\t\tb" gives three and a trailing tab gives an
// empty last one. A job with empty notes thus still has its five fields. An empty line gives one
// empty field, which is why callers may read f[0] unchecked.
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

// What CompareTsv keeps of one file; the row order and labels live outside, since they come from
// the first file alone.
struct Loaded {
  std::string target;
  std::string machine, features;
  std::map<std::string, double> rates;  // "id|size|name" -> GB/s
  std::map<std::string, double> calls;  // method -> calls/s
};

}  // namespace

// Starts from a blank Run, so nothing of the caller's old contents remains. Stops at the first
// line that is neither empty nor a known record with enough fields; the run then holds whatever
// was read before it.
bool ParseTsv(std::istream& in, Run* run, std::string* error) {
  *run = Run();
  // Finds the job by id or appends it. The reference lasts until the next append to run->jobs, so
  // each record asks anew.
  auto jobFor = [run](const std::string& id) -> JobResult& {
    for (JobResult& job : run->jobs) {
      if (job.id == id) return job;
    }
    run->jobs.push_back(JobResult());
    run->jobs.back().id = id;
    return run->jobs.back();
  };
  // Text that is no number reads as 0 and raises no error.
  auto number = [](const std::string& text) { return strtod(text.c_str(), nullptr); };
  // Signed, because the memory probes use -1 for a figure that was not obtained.
  auto integer = [](const std::string& text) { return strtoll(text.c_str(), nullptr, 10); };
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::vector<std::string> f = Fields(line);
    const std::string& kind = f[0];
    // An unknown key passes silently, so a file with additional run records still loads.
    if (kind == "run" && f.size() >= 3) {
      const std::string& key = f[1];
      if (key == "machine") run->machine = f[2];
      if (key == "target") run->target = f[2];
      if (key == "compiler") run->compiler = f[2];
      if (key == "peers") run->peers = f[2];
      if (key == "scalars") run->scalars = f[2];
      if (key == "kernel") run->kernel = f[2];
      if (key == "features") run->features = f[2];
      if (key == "settings") run->settings = f[2];
      if (key == "alignment") run->alignment = f[2];
      if (key == "host-string-ns" && f.size() >= 4) {
        run->hostStringNs[0] = number(f[2]);
        run->hostStringNs[1] = number(f[3]);
      }
    } else if (kind == "job" && f.size() >= 5) {
      JobResult& job = jobFor(f[1]);
      job.title = f[2];
      job.summary = f[3] == "1";
      job.notes = f[4];
    } else if (kind == "rate" && f.size() >= 8) {
      JobResult& job = jobFor(f[1]);
      // Gives the job its title even when the file has no job record for it.
      job.title = f[7];
      const size_t size = strtoull(f[2].c_str(), nullptr, 10);
      // A new row starts when the size changes from the previous rate of the same job, so the
      // entries of one row must stand together. Sizes 1024, 1024, 4096 make two rows, with two
      // entries and one.
      if (job.rows.empty() || job.rows.back().size != size) {
        job.rows.push_back(Row());
        job.rows.back().size = size;
      }
      Entry entry;
      entry.name = f[3];
      entry.group = f[4];
      entry.gbps = number(f[5]);
      entry.spread = number(f[6]);
      // A record without the ninth field counts as matching; "0" there is the one value that marks
      // a mismatch.
      entry.matches = f.size() < 9 || f[8] != "0";
      job.rows.back().entries.push_back(entry);
    } else if (kind == "call" && f.size() >= 6) {
      SmallCall call;
      call.method = f[1];
      call.callsPerSecond = number(f[2]);
      call.frameNs = number(f[3]);
      call.withStringsNs = number(f[4]);
      call.passesNs = number(f[5]);
      // A shorter record leaves checkedNs at its default of 0.
      if (f.size() >= 7) call.checkedNs = number(f[6]);
      run->smallCalls.push_back(call);
    } else if (kind == "memory" && f.size() >= 7) {
      MemoryProbe probe;
      probe.method = f[1];
      probe.input = f[2];
      probe.inputBytes = integer(f[3]);
      probe.resultBytes = integer(f[4]);
      probe.asked = integer(f[5]);
      probe.measured = integer(f[6]);
      // Without the eighth field hostStrings keeps its -1.
      if (f.size() >= 8) probe.hostStrings = integer(f[7]);
      run->memory.push_back(probe);
    } else if (!line.empty()) {
      *error = "line " + std::to_string(lineNumber) + " is no record of a benchmark run";
      return false;
    }
  }
  return true;
}

bool ReadTsv(const std::string& path, Run* run, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  // ParseTsv knows the line number but not the file, so the path is put in front here.
  if (!ParseTsv(in, run, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

// Each file is read and checked against the first in turn, then the tables are built. *out is
// assigned at the very end, so a failure leaves it untouched.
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
      if (f.size() >= 3 && f[0] == "run" && f[1] == "machine") loaded.machine = f[2];
      if (f.size() >= 3 && f[0] == "run" && f[1] == "features") loaded.features = f[2];
      if (f.size() >= 8 && f[0] == "rate") {
        // Keeps the "frame" and "limit" groups and, whatever its group, the candidate named "count
        // + write"; other candidates stay out of the table.
        if (f[4] != "frame" && f[3] != "count + write" && f[4] != "limit") continue;
        const std::string key = f[1] + "|" + f[2] + "|" + f[3];
        loaded.rates[key] = atof(f[5].c_str());
        // runs stays empty until the first file has been read to its end, so that file alone
        // decides which rows appear and in what order. A candidate found only in a later file is
        // not shown.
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
    // One table holds one kind of machine: the same model name can hide
    // processors with different vector units, and so different kernels.
    // A run written before features were recorded is judged by its name.
    if (!runs.empty()) {
      // This reference ends with the block, before push_back below can move the elements.
      const Loaded& first = runs.front();
      const bool bothKnown = !first.features.empty() && !loaded.features.empty();
      if (loaded.machine != first.machine || (bothKnown && loaded.features != first.features)) {
        *error = path + " was measured on " + loaded.machine + " (" + loaded.features + "), " +
                 paths.front() + " on " + first.machine + " (" + first.features +
                 "): figures from different kinds of machine are not compared";
        return false;
      }
    }
    runs.push_back(std::move(loaded));
  }
  // An unreadable file has already returned, so this means that no paths were given. The code
  // below relies on at least one run for runs[0] and for the column count.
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
  // One column per run and one ratio for each run after the first: three runs give 3 + 2 = 5,
  // beside the three label columns.
  for (size_t i = 0; i < 2 * runs.size() - 1; ++i) table << "---:|";
  table << "\n";
  // The label already contains two " | " separators, so it fills the job, size and candidate cells
  // at once.
  for (const auto& [key, label] : keys) {
    table << "| " << label << " |";
    for (const Loaded& run : runs) {
      const auto found = run.rates.find(key);
      table << " " << (found != run.rates.end() ? Rate(found->second) : "–") << " |";
    }
    // Every key came from the first run, so operator[] finds it and inserts nothing.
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
  // As with the rates, the first run sets the rows, and a method that a later run lacks gets a
  // dash.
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
