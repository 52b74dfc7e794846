#include "CommandOptions.h"

#include <QCommandLineParser>
#include <climits>

#include "CommandHelp.h"
#include "CommandLine.h"
#include "CommandSupport.h"

namespace {

QCommandLineOption Flag(const QStringList& names) {
  return QCommandLineOption(names, names.last());
}

QCommandLineOption Valued(const QStringList& names, const char* valueName) {
  return QCommandLineOption(names, names.last(), QString::fromLatin1(valueName));
}

// The command and its number of words (with the command itself).
struct TShape {
  const char* Name;
  qsizetype Words;
};
constexpr TShape kShapes[] = {{"pack", 3}, {"list", 2},   {"test", 2},  {"manifest", 2},
                              {"diff", 3}, {"keygen", 1}, {"verify", 2}};

// The command and its arguments; kExitSuccess when they fit.
int CheckShape(const QStringList& args) {
  const QString command = args.value(0);
  const TShape* shape = nullptr;
  for (const TShape& s : kShapes)
    if (command == QLatin1String(s.Name)) shape = &s;
  if (shape == nullptr)
    return UsageError(command.isEmpty() ? QStringLiteral("no command") : "unknown command " + command);
  if (args.size() != shape->Words)
    return UsageError(command + (args.size() < shape->Words ? ": missing argument" : ": too many arguments"));
  // An empty path would mean the current folder, or "/" once a name is put after it.
  for (qsizetype i = 1; i < args.size(); ++i)
    if (args[i].isEmpty()) return UsageError(command + ": an empty path is not a file or folder");
  return kExitSuccess;
}

// Which packing and listing options go with which command; kExitSuccess when they fit.
int PackingOptionsUsage(const QCommandLineParser& parser, const QString& command, bool packSince) {
  auto set = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
  const bool pack = command == QStringLiteral("pack");
  if (set("follow-outside-links") && !pack && command != QStringLiteral("manifest") &&
      command != QStringLiteral("diff"))
    return UsageError("--follow-outside-links goes with pack, manifest and diff");
  if (set("json") && command != QStringLiteral("list") && command != QStringLiteral("diff") &&
      command != QStringLiteral("test") && !pack)
    return UsageError("--json goes with list, test, diff and pack");
  if (set("since") && !pack) return UsageError("--since goes with pack");
  if (set("reuse") && !pack) return UsageError("--reuse goes with pack");
  if (set("fail-on-removed") && !packSince) return UsageError("--fail-on-removed goes with pack --since");
  if (set("output") && command != QStringLiteral("manifest"))
    return UsageError("--output goes with manifest");
  return kExitSuccess;
}

// Which signing options go with which command; kExitSuccess when they fit.
int SigningOptionsUsage(const QCommandLineParser& parser, const QString& command, bool packSince) {
  auto set = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
  const bool keygen = command == QStringLiteral("keygen"), verify = command == QStringLiteral("verify");
  if ((keygen || verify) && !set("public-key")) return UsageError(command + " needs -p PUBLIC");
  if (keygen && !set("secret-key")) return UsageError("keygen needs -s SECRET");
  if (set("public-key") && !keygen && !verify)
    return UsageError("-p/--public-key goes with keygen and verify");
  if (set("secret-key") && !keygen) return UsageError("-s/--secret-key goes with keygen");
  if (set("no-password") && !keygen) return UsageError("--no-password goes with keygen");
  if (set("no-password") && set("password-file"))
    return UsageError("--no-password or --password-file, not both");
  if (set("test") && !verify) return UsageError("--test goes with verify");
  if (set("sign") && command != QStringLiteral("manifest") && command != QStringLiteral("pack"))
    return UsageError("--sign goes with pack and manifest");
  if (set("sign") && command == QStringLiteral("manifest") && !set("output"))
    return UsageError("manifest --sign needs -o FILE");
  if (set("password-file") && !keygen && !set("sign"))
    return UsageError("--password-file goes with keygen and --sign");
  if (set("since-key") && !packSince) return UsageError("--since-key goes with pack --since");
  return kExitSuccess;
}

// --volume-size: bytes from 1 to INT32_MAX, with an optional suffix b, k, m or g (powers of 1024,
// as 7zz -v takes them); kExitSuccess when it fits.
int ParseVolumeSize(const QCommandLineParser& parser, const QString& command, int32_t& bytes) {
  if (!parser.isSet(QStringLiteral("volume-size"))) return kExitSuccess;
  if (command != QStringLiteral("pack")) return UsageError("--volume-size goes with pack");
  QString text = parser.value(QStringLiteral("volume-size"));
  qlonglong unit = 1;
  const QString suffixes = QStringLiteral("bkmg");
  if (!text.isEmpty()) {
    const qsizetype power = suffixes.indexOf(text.back().toLower());
    if (power >= 0) unit = qlonglong(1) << (10 * power), text.chop(1);
  }
  bool ok = !text.isEmpty() && text.front().isDigit();
  const qlonglong n = ok ? text.toLongLong(&ok) : 0;
  if (!ok || n < 1 || n > INT32_MAX / unit)
    return UsageError("--volume-size takes a size from 1 to " + QString::number(INT32_MAX) +
                      " bytes, as a number of bytes or with a suffix k, m or g (10M, 1G)");
  bytes = int32_t(n * unit);
  return kExitSuccess;
}

// An archive or manifest written to standard output ("-") has no name beside which volumes or a
// signature could stand; kExitSuccess when the options allow it.
int StandardOutputUsage(const QCommandLineParser& parser, const TCommandOptions& o) {
  auto set = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
  if (o.Command == QStringLiteral("pack") && o.Arguments.value(1) == QStringLiteral("-")) {
    if (set("volume-size"))
      return UsageError("pack to standard output (-) writes one file: no --volume-size");
    if (set("sign")) return UsageError("pack to standard output (-) has no name to sign: no --sign");
    if (set("json")) return UsageError("pack to standard output (-) takes no --json");
  }
  if (o.Command == QStringLiteral("manifest") && o.Output == QStringLiteral("-") && set("sign"))
    return UsageError("manifest -o - has no file to sign: no --sign");
  return kExitSuccess;
}

// "help [COMMAND]" or "[COMMAND] --help": which help is asked for; kExitSuccess when it exists.
int ParseHelpRequest(const QStringList& args, TCommandOptions& o) {
  const bool helpCommand = args.value(0) == QStringLiteral("help");
  const QStringList rest = helpCommand ? args.mid(1) : args;
  if (helpCommand && rest.size() > 1) return UsageError(QStringLiteral("help: too many arguments"));
  o.HelpCommand = rest.value(0);
  if (!o.HelpCommand.isEmpty() && CommandHelp(o.HelpCommand).isEmpty())
    return UsageError("no help for unknown command " + o.HelpCommand);
  return kExitSuccess;
}

}  // namespace

bool IsCommandName(const QString& word) {
  for (const TShape& s : kShapes)
    if (word == QLatin1String(s.Name)) return true;
  return word == QStringLiteral("help");
}

int ParseCommandLine(const QStringList& arguments, TCommandOptions& o) {
  QCommandLineParser parser;
  parser.addOptions({Flag({"h", "help"}), Flag({"version"}), Flag({"q", "quiet"}), Flag({"json"}),
                     Valued({"volume-size"}, "BYTES"), Valued({"since"}, "PREVIOUS"),
                     Valued({"reuse"}, "PREVIOUS"), Flag({"fail-on-removed"}),
                     Valued({"o", "output"}, "FILE"), Valued({"sign"}, "SECRET"),
                     Valued({"since-key"}, "PUBLIC"), Valued({"p", "public-key"}, "FILE"),
                     Valued({"s", "secret-key"}, "FILE"), Flag({"no-password"}),
                     Valued({"password-file"}, "FILE"), Flag({"test"}), Flag({"follow-outside-links"})});
  if (!parser.parse(arguments)) return UsageError(parser.errorText());
  auto set = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
  auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
  const QStringList args = parser.positionalArguments();
  o.Help = set("help") || args.value(0) == QStringLiteral("help");
  o.Version = set("version");
  if (o.Help) return ParseHelpRequest(args, o);
  if (o.Version) return kExitSuccess;

  if (int status = CheckShape(args)) return status;
  o.Command = args[0];
  o.Arguments = args.mid(1);
  for (const char* name :
       {"since", "reuse", "since-key", "output", "sign", "public-key", "secret-key", "password-file"})
    if (set(name) && value(name).isEmpty())
      return UsageError(QStringLiteral("--%1: an empty path is not a file").arg(QLatin1String(name)));
  o.PackSince = o.Command == QStringLiteral("pack") && set("since");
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
                value("password-file").toStdString()};
  if (int status = StandardOutputUsage(parser, o)) return status;
  return ParseVolumeSize(parser, o.Command, o.VolumeSize);
}
