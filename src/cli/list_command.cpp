#include <ostream>

#include "catalog/catalog_loader.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "platform/cp932.h"
#include "platform/failures.h"

namespace quillmar::cli {

const char* const kListHelp = R"(usage: quillmar-cli list [--catalog FILE] [--json]

Lists the sections and entries of the catalogue in file order, texts in UTF-8.

  --catalog FILE  the catalogue (default: Quillmar.dat in the current directory)
  --json          one JSON object per line:
                    {"section":N,"caption":"..."}
                    {"section":N,"entry":M,"name":"...","ref":"..."}
                  N and M count from 1; bytes that are not valid code page 932 show as U+FFFD

Without --json: a line "N caption" per section and "N.M name<TAB>reference" per entry.
)";

std::vector<std::string> LoadCatalogFile(const std::string& path, SectionTable& table) {
  std::vector<std::string> captions;
  try {
    LoadCatalog(path, table, [&captions](const std::string& caption) { captions.push_back(caption); });
  } catch (const EFailure& failure) {
    throw EFailure(path + ": " + failure.what());
  }
  return captions;
}

void FlushOrFail(std::ostream& out) {
  out.flush();
  if (!out) throw EStreamWriteError();
}

int RunList(const std::vector<std::string>& args, TCliIo& io) {
  const TParsedOptions options = ParseOptions("list", {{"catalog", 0, true}, {"json", 0, false}}, args);
  const std::string catalog = options.Value("catalog").value_or(kCatalogFileName);
  const bool json = options.Has("json");

  SectionTable table;
  const std::vector<std::string> captions = LoadCatalogFile(catalog, table);
  std::ostream& out = io.Out;
  for (int s = 1; s <= table.Count(); ++s) {
    const std::string caption =
        static_cast<std::size_t>(s) <= captions.size() ? Cp932ToUtf8(captions[s - 1]) : std::string();
    if (json) {
      out << "{\"section\":" << s << ",\"caption\":" << JsonString(caption) << "}\n";
    } else {
      out << s << ' ' << caption << '\n';
    }
    const CatalogSection& section = table.Section(s);
    for (std::size_t e = 0; e < section.EntryNames.size(); ++e) {
      const std::string name = Cp932ToUtf8(section.EntryNames[e]);
      const std::string ref = Cp932ToUtf8(section.EntryRefs[e]);
      if (json) {
        out << "{\"section\":" << s << ",\"entry\":" << e + 1 << ",\"name\":" << JsonString(name)
            << ",\"ref\":" << JsonString(ref) << "}\n";
      } else {
        out << s << '.' << e + 1 << ' ' << name << '\t' << ref << '\n';
      }
    }
  }
  FlushOrFail(out);
  return ToInt(ExitCode::Ok);
}

}  // namespace quillmar::cli
