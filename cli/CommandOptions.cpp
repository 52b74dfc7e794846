#include "CommandOptions.h"

#include <cctype>
#include <climits>
#include <string_view>

#include "ArgumentParser.h"
#include "CommandHelp.h"
#include "CommandLine.h"
#include "CommandSupport.h"

namespace {

TArgumentParser::TOption Flag(std::vector<std::string> names) {
  return {std::move(names), false};
}

TArgumentParser::TOption Valued(std::vector<std::string> names) {
  return {std::move(names), true};
}

// The command and its number of words (with the command itself).
struct TShape {
  const char* Name;
  size_t Words;
};
constexpr TShape kShapes[] = {{"pack", 3}, {"list", 2},   {"test", 2},  {"manifest", 2},
                              {"diff", 3}, {"keygen", 1}, {"verify", 2}};

// The word at index, empty when there is none.
std::string At(const std::vector<std::string>& words, size_t index) {
  return index < words.size() ? words[index] : std::string();
}

// The command and its arguments; kExitSuccess when they fit.
int CheckShape(const std::vector<std::string>& args) {
  const std::string command = At(args, 0);
  const TShape* shape = nullptr;
  for (const TShape& s : kShapes)
    if (command == s.Name) shape = &s;
  if (shape == nullptr) return UsageError(command.empty() ? "no command" : "unknown command " + command);
  if (args.size() != shape->Words)
    return UsageError(command + (args.size() < shape->Words ? ": missing argument" : ": too many arguments"));
  // An empty path would mean the current folder, or "/" once a name is put after it.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].empty()) return UsageError(command + ": an empty path is not a file or folder");
  return kExitSuccess;
}

// Which packing and listing options go with which command; kExitSuccess when they fit.
int PackingOptionsUsage(const TArgumentParser& parser, const std::string& command, bool packSince) {
  auto set = [&](const char* name) { return parser.IsSet(name); };
  const bool pack = command == "pack";
  if (set("follow-outside-links") && !pack && command != "manifest" && command != "diff")
    return UsageError("--follow-outside-links goes with pack, manifest and diff");
  if (set("json") && command != "list" && command != "diff" && command != "test" && !pack)
    return UsageError("--json goes with list, test, diff and pack");
  if (set("since") && !pack) return UsageError("--since goes with pack");
  if (set("reuse") && !pack) return UsageError("--reuse goes with pack");
  if (set("fail-on-removed") && !packSince) return UsageError("--fail-on-removed goes with pack --since");
  if (set("output") && command != "manifest") return UsageError("--output goes with manifest");
  return kExitSuccess;
}

// Which signing options go with which command; kExitSuccess when they fit.
int SigningOptionsUsage(const TArgumentParser& parser, const std::string& command, bool packSince) {
  auto set = [&](const char* name) { return parser.IsSet(name); };
  const bool keygen = command == "keygen", verify = command == "verify";
  if ((keygen || verify) && !set("public-key")) return UsageError(command + " needs -p PUBLIC");
  if (keygen && !set("secret-key")) return UsageError("keygen needs -s SECRET");
  if (set("public-key") && !keygen && !verify)
    return UsageError("-p/--public-key goes with keygen and verify");
  if (set("secret-key") && !keygen) return UsageError("-s/--secret-key goes with keygen");
  if (set("no-password") && !keygen) return UsageError("--no-password goes with keygen");
  if (set("no-password") && set("password-file"))
    return UsageError("--no-password or --password-file, not both");
  if (set("test") && !verify) return UsageError("--test goes with verify");
  if (set("sign") && command != "manifest" && command != "pack")
    return UsageError("--sign goes with pack and manifest");
  if (set("sign") && command == "manifest" && !set("output"))
    return UsageError("manifest --sign needs -o FILE");
  if (set("password-file") && !keygen && !set("sign"))
    return UsageError("--password-file goes with keygen and --sign");
  if (set("since-key") && !packSince) return UsageError("--since-key goes with pack --since");
  return kExitSuccess;
}

// The decimal number of digits that is all of text (but for white space after it); false when it
// is none or does not fit in 64 bits.
bool WholeNumber(std::string text, long long& n) {
  while (!text.empty() && std::string_view(" \t\n\v\f\r").find(text.back()) != std::string_view::npos)
    text.pop_back();
  if (text.empty()) return false;
  n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (n > (LLONG_MAX - (c - '0')) / 10) return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// --volume-size: bytes from kMinVolumeSize to INT32_MAX, with an optional suffix b, k, m or g
// (powers of 1024, as 7zz -v takes them); kExitSuccess when it fits. A volume must hold the
// archive's start header whole: a reader takes the archive's length from the first volume.
constexpr long long kMinVolumeSize = 32;
int ParseVolumeSize(const TArgumentParser& parser, const std::string& command, int32_t& bytes) {
  if (!parser.IsSet("volume-size")) return kExitSuccess;
  if (command != "pack") return UsageError("--volume-size goes with pack");
  std::string text = parser.Value("volume-size");
  long long unit = 1;
  const std::string suffixes = "bkmg";
  if (!text.empty()) {
    const size_t power = suffixes.find(char(std::tolower(static_cast<unsigned char>(text.back()))));
    if (power != std::string::npos) unit = 1LL << (10 * power), text.pop_back();
  }
  long long n = 0;
  const bool ok = !text.empty() && text.front() >= '0' && text.front() <= '9' && WholeNumber(text, n);
  if (!ok || n < 1 || n * unit < kMinVolumeSize || n > INT32_MAX / unit)
    return UsageError("--volume-size takes a size from " + std::to_string(kMinVolumeSize) + " to " +
                      std::to_string(INT32_MAX) +
                      " bytes (a volume holds at least the archive's 32-byte start header), as a number of "
                      "bytes or with a suffix k, m or g (10M, 1G)");
  bytes = int32_t(n * unit);
  return kExitSuccess;
}

// An archive or manifest written to standard output ("-") has no name beside which volumes or a
// signature could stand; kExitSuccess when the options allow it.
int StandardOutputUsage(const TArgumentParser& parser, const TCommandOptions& o) {
  auto set = [&](const char* name) { return parser.IsSet(name); };
  if (o.Command == "pack" && At(o.Arguments, 1) == "-") {
    if (set("volume-size"))
      return UsageError("pack to standard output (-) writes one file: no --volume-size");
    if (set("sign")) return UsageError("pack to standard output (-) has no name to sign: no --sign");
    if (set("json")) return UsageError("pack to standard output (-) takes no --json");
  }
  if (o.Command == "manifest" && o.Output == "-" && set("sign"))
    return UsageError("manifest -o - has no file to sign: no --sign");
  return kExitSuccess;
}

// "help [COMMAND]" or "[COMMAND] --help": which help is asked for; kExitSuccess when it exists.
int ParseHelpRequest(const std::vector<std::string>& args, TCommandOptions& o) {
  const bool helpCommand = At(args, 0) == "help";
  const std::vector<std::string> rest(args.begin() + (helpCommand ? 1 : 0), args.end());
  if (helpCommand && rest.size() > 1) return UsageError("help: too many arguments");
  o.HelpCommand = At(rest, 0);
  if (!o.HelpCommand.empty() && CommandHelp(o.HelpCommand).empty())
    return UsageError("no help for unknown command " + o.HelpCommand);
  return kExitSuccess;
}

}  // namespace

bool IsCommandName(std::string_view word) {
  for (const TShape& s : kShapes)
    if (word == s.Name) return true;
  return word == "help";
}

int ParseCommandLine(const std::vector<std::string>& arguments, TCommandOptions& o) {
  TArgumentParser parser(
      {Flag({"h", "help"}), Flag({"version"}), Flag({"q", "quiet"}), Flag({"json"}), Valued({"volume-size"}),
       Valued({"since"}), Valued({"reuse"}), Flag({"fail-on-removed"}), Valued({"o", "output"}),
       Valued({"sign"}), Valued({"since-key"}), Valued({"p", "public-key"}), Valued({"s", "secret-key"}),
       Flag({"no-password"}), Valued({"password-file"}), Flag({"test"}), Flag({"follow-outside-links"})});
  if (!parser.Parse(arguments)) return UsageError(parser.ErrorText());
  auto set = [&](const char* name) { return parser.IsSet(name); };
  auto value = [&](const char* name) { return parser.Value(name); };
  const std::vector<std::string>& args = parser.Positional();
  o.Help = set("help") || At(args, 0) == "help";
  o.Version = set("version");
  if (o.Help) return ParseHelpRequest(args, o);
  if (o.Version) return kExitSuccess;

  if (int status = CheckShape(args)) return status;
  o.Command = args[0];
  o.Arguments.assign(args.begin() + 1, args.end());
  for (const char* name :
       {"since", "reuse", "since-key", "output", "sign", "public-key", "secret-key", "password-file"})
    if (set(name) && value(name).empty())
      return UsageError("--" + std::string(name) + ": an empty path is not a file");
  o.PackSince = o.Command == "pack" && set("since");
  if (int status = PackingOptionsUsage(parser, o.Command, o.PackSince)) return status;
  if (int status = SigningOptionsUsage(parser, o.Command, o.PackSince)) return status;
  o.Quiet = set("quiet");
  o.Json = set("json");
  o.FailOnRemoved = set("fail-on-removed");
  o.FollowOutsideLinks = set("follow-outside-links");
  o.TestItems = set("test");
  o.Since = value("since");
  o.Reuse = value("reuse");
  o.SinceKey = value("since-key");
  o.Output = value("output");
  o.SignKey = value("sign");
  o.PublicKey = value("public-key");
  o.SecretKey = value("secret-key");
  o.Password = {set("password-file") ? TPasswordSource::File
                : set("no-password") ? TPasswordSource::None
                                     : TPasswordSource::Terminal,
                value("password-file")};
  if (int status = StandardOutputUsage(parser, o)) return status;
  return ParseVolumeSize(parser, o.Command, o.VolumeSize);
}
