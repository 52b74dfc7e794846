/*
 * Holds the program's help texts as static strings and hands them out. GeneralHelp gives the whole
 * usage summary, and CommandHelp gives the page of one command, looked up by its name. Nothing is
 * formatted or printed here, so the caller decides where the text goes and how it ends. The
 * per-command pages repeat what the general summary says of each command's options and rules. A
 * change to one text therefore leaves the other saying the old thing until it is edited too.
 */
#include "CommandHelp.h"

namespace {

// The general text starts with one usage line per form of the command line, and then every option
// with the commands it applies to. It ends with the rules the commands share (pack's fixed
// settings, when an archive is published, removed files, "-" as standard input or output) and the
// exit statuses 0, 1, 2, 3, 130 and 143. It is a single literal joined from adjacent strings, so
// each line needs its own \n, or two lines of output run together. Columns are aligned with
// spaces, so a longer option name needs its line's padding adjusted by hand.
const char* const kUsage =
    "Usage:\n"
    "  patchpacker                                    open the window\n"
    "  patchpacker /path/to/folder                    open the window with that folder to pack\n"
    "  patchpacker pack <folder> <archive> [options]  pack a folder, verify the archive, then publish it\n"
    "  patchpacker list <archive> [--json]            list the files of an archive\n"
    "  patchpacker test <archive> [--json]            decode every item and check its CRC\n"
    "  patchpacker manifest <folder> [-o FILE]        a JSON manifest of a release folder (SHA-256 of\n"
    "                                                 every file), on standard output or into FILE\n"
    "  patchpacker diff <manifest-or-folder> <folder> [--json]\n"
    "                                                 what pack --since would pack, and what was removed\n"
    "  patchpacker pack --since <manifest-or-folder> <folder> <archive>\n"
    "                                                 pack only the files that are new or changed since\n"
    "                                                 the previous release, and the new folders\n"
    "  patchpacker keygen -p PUBLIC -s SECRET         a key pair for signing, in minisign's format\n"
    "  patchpacker verify <archive> -p PUBLIC [--test]\n"
    "                                                 check the archive's signature (<archive>.minisig)\n"
    "  patchpacker help <command>                     a command's usage, options and an example\n"
    "                                                 (the same: patchpacker <command> --help)\n"
    "\n"
    "Options:\n"
    "  --volume-size SIZE   pack: write numbered volumes of this size (<archive>.001, ...), in bytes\n"
    "                       or with a suffix k, m or g (powers of 1024, as 7zz -v: 10m, 1g)\n"
    "  --since PREVIOUS     pack: the previous release, as its manifest or its folder (compared by\n"
    "                       content, never by time alone)\n"
    "  --reuse PREVIOUS     pack: keep the packed data of every item of the archive PREVIOUS (a single\n"
    "                       7z file made with LZMA, not solid; it may be <archive> itself) whose\n"
    "                       file is proven by its bytes to be unchanged; the rest is compressed\n"
    "  --fail-on-removed    pack --since: fail (status 1, nothing written) when files were removed\n"
    "  --follow-outside-links\n"
    "                       pack, manifest, diff: pack a link that leads outside the folder as its\n"
    "                       target's content (without it, such a link fails the command)\n"
    "  --json               list: {format, version, items: [{path, packed, size, crc, modified}]},\n"
    "                       modified in UTC;\n"
    "                       test: {format, version, archive, ok, items, files, folders, error,\n"
    "                       item};\n"
    "                       pack: {format, version, archive, volumes, files, bytes, archive_bytes,\n"
    "                       seconds, verify_seconds, tested_by_library}, with --reuse also reused:\n"
    "                       {previous, files, bytes, compressed_files, compressed_bytes,\n"
    "                       proven_by_digests, not_reusable}, with\n"
    "                       --since also {added, changed, added_folders, removed, removed_folders};\n"
    "                       diff: {added, changed, added_folders, removed, removed_folders}\n"
    "  -o, --output FILE    manifest: write the manifest into FILE (replaced only when complete)\n"
    "  --sign SECRET        pack: publish <volume>.minisig with each volume, all or nothing;\n"
    "                       manifest -o: sign the manifest into FILE.minisig\n"
    "  --since-key PUBLIC   pack --since: accept the manifest only when its signature holds\n"
    "  -p, --public-key F   keygen, verify: the public key file\n"
    "  -s, --secret-key F   keygen: the secret key file (created private, never overwritten)\n"
    "  --no-password        keygen: a secret key without password (for a build server's secret store)\n"
    "  --password-file F    keygen, --sign: the password is the first line of F (otherwise it is\n"
    "                       asked on the terminal; never give it on the command line)\n"
    "  --test               verify: also decode every item and check its CRC\n"
    "  -q, --quiet          no progress line on a terminal\n"
    "  -h, --help           this text\n"
    "  --version            the program's version\n"
    "\n"
    "pack uses the window's settings: 7z, LZMA, level 7, not solid, sub-folders included, paths\n"
    "relative to the folder. The archive name is used as given. The archive is published only when\n"
    "it is complete, flushed and verified; until then the previous file of that name stays as it\n"
    "was, also after a failure, Ctrl+C or a kill.\n"
    "\n"
    "Files removed since the previous release cannot be removed by a launcher that only extracts:\n"
    "pack --since warns of them on standard error (and lists them with --json).\n"
    "\n"
    "An archive \"-\" is standard input for list and test, standard output for pack (the verified\n"
    "archive); manifest -o - writes to standard output. A failed write to standard output fails.\n"
    "\n"
    "Exit status: 0 success, 1 the job failed (the reason on standard error), 2 a usage error,\n"
    "3 pack --since found nothing changed (no archive written), 130 interrupted (SIGINT),\n"
    "143 terminated (SIGTERM): nothing published, nothing left behind.\n";

// One command's help: its usage lines, what it does, its options and an example.
struct TCommandHelp {
  // The command word as the user types it, compared byte for byte, case included, by CommandHelp.
  const char* Name;
  // The complete page, ending in a newline, handed back exactly as written.
  const char* Text;
};

// One entry per command with its own page, seven in all: pack, list, test, manifest, diff, keygen
// and verify. Any other word, help itself included, gets an empty string from CommandHelp, so the
// caller has to handle that case. Each page keeps the same layout: usage lines, a paragraph on
// what the command does, Options, then Example or Examples. Order only matters if two entries
// shared a name, since the first would win. By the volume-size rule the texts state (powers of
// 1024), 10m means 10 × 1024 × 1024 = 10485760 bytes per volume.
const TCommandHelp kCommands[] = {
    {"pack",
     "Usage: patchpacker pack <folder> <archive> [options]\n"
     "       patchpacker pack --since <manifest-or-folder> <folder> <archive> [options]\n"
     "\n"
     "Packs the folder into a 7z archive (LZMA, level 7, not solid, paths relative to the folder),\n"
     "verifies it and only then publishes it under <archive>; until then the previous file of that\n"
     "name stays as it was. An archive \"-\" writes the verified archive to standard output.\n"
     "\n"
     "Options:\n"
     "  --volume-size SIZE      numbered volumes of this size (<archive>.001, ...): bytes, or 10m, 1g\n"
     "  --since PREVIOUS        only what is new or changed since the previous release (its manifest\n"
     "                          or its folder), compared by content\n"
     "  --since-key PUBLIC      --since: accept the manifest only when its signature holds\n"
     "  --reuse PREVIOUS        keep the packed data of the items of the archive PREVIOUS whose files\n"
     "                          are proven by their bytes to be unchanged; compress the rest\n"
     "  --fail-on-removed       --since: fail when files were removed since the previous release\n"
     "  --follow-outside-links  pack a link that leads outside the folder as its target's content\n"
     "  --sign SECRET           publish <volume>.minisig with each volume, all or nothing\n"
     "  --password-file F       --sign: the secret key's password is the first line of F\n"
     "  --json                  the summary as JSON on standard output\n"
     "  -q, --quiet             no progress line\n"
     "\n"
     "Examples:\n"
     "  patchpacker pack --since release-1.2.manifest.json release-1.3/ patch-1.3.z\n"
     "  patchpacker pack --reuse client.z release-1.3/ client.z\n"},
    {"list",
     "Usage: patchpacker list <archive> [--json]\n"
     "\n"
     "Lists the files of an archive, one per line: path, packed bytes, bytes, CRC-32 and the time in\n"
     "the local zone, separated by tabs (a newline or tab in a name escaped as tar does). Its folders\n"
     "are not listed (test counts them). An archive \"-\" is read from standard input.\n"
     "\n"
     "Options:\n"
     "  --json   {format, version, items: [{path, packed, size, crc, modified}]}, modified in UTC\n"
     "\n"
     "Example:\n"
     "  patchpacker list --json patch-1.3.z\n"},
    {"test",
     "Usage: patchpacker test <archive> [--json] [--quiet]\n"
     "\n"
     "Decodes every item of an archive (nothing is written) and checks its CRC, then says how many\n"
     "items it holds: files (those list shows) and folders. An archive \"-\" is read from standard\n"
     "input.\n"
     "\n"
     "Options:\n"
     "  --json       {format, version, archive, ok, items, files, folders, error, item} on standard\n"
     "               output, also when the test fails (status 1)\n"
     "  -q, --quiet  no progress line\n"
     "\n"
     "Example:\n"
     "  patchpacker test patch-1.3.z\n"},
    {"manifest",
     "Usage: patchpacker manifest <folder> [-o FILE] [--sign SECRET] [--follow-outside-links]\n"
     "\n"
     "Writes a JSON manifest of a release folder: the SHA-256, size and time of every file. It is what\n"
     "pack --since and diff compare a later release with.\n"
     "\n"
     "Options:\n"
     "  -o, --output FILE       write into FILE, replaced only when complete (\"-\": standard output)\n"
     "  --sign SECRET           with -o: sign the manifest into FILE.minisig\n"
     "  --password-file F       --sign: the secret key's password is the first line of F\n"
     "  --follow-outside-links  a link that leads outside the folder counts as its target\n"
     "\n"
     "Example:\n"
     "  patchpacker manifest release-1.2/ -o release-1.2.manifest.json\n"},
    {"diff",
     "Usage: patchpacker diff <manifest-or-folder> <folder> [--json] [--follow-outside-links]\n"
     "\n"
     "Shows what pack --since would pack (A added, M changed) and what was removed (D), compared by\n"
     "content.\n"
     "\n"
     "Options:\n"
     "  --json                  {added, changed, added_folders, removed, removed_folders}\n"
     "  --follow-outside-links  a link that leads outside the folder counts as its target\n"
     "\n"
     "Example:\n"
     "  patchpacker diff release-1.2.manifest.json release-1.3/\n"},
    {"keygen",
     "Usage: patchpacker keygen -p PUBLIC -s SECRET [--no-password | --password-file F]\n"
     "\n"
     "Makes a key pair for signing, in minisign's format. The secret key file is created private and\n"
     "never overwritten; its password is asked on the terminal unless an option says otherwise.\n"
     "\n"
     "Options:\n"
     "  -p, --public-key F   the public key file\n"
     "  -s, --secret-key F   the secret key file\n"
     "  --no-password        a secret key without password (for a build server's secret store)\n"
     "  --password-file F    the password is the first line of F\n"
     "\n"
     "Example:\n"
     "  patchpacker keygen -p patchpacker.pub -s ~/.patchpacker.key\n"},
    {"verify",
     "Usage: patchpacker verify <archive> -p PUBLIC [--test] [--quiet]\n"
     "\n"
     "Checks the archive's signature (<archive>.minisig, for a set each volume's) with the public key.\n"
     "\n"
     "Options:\n"
     "  -p, --public-key F   the public key file\n"
     "  --test               also decode every item and check its CRC\n"
     "  -q, --quiet          no progress line\n"
     "\n"
     "Example:\n"
     "  patchpacker verify patch-1.3.z -p patchpacker.pub --test\n"},
};

}  // namespace

// Returns the same pointer on every call. The text is a static literal, so the caller must neither
// free nor modify it, and it stays valid for the whole run.
const char* GeneralHelp() {
  return kUsage;
}

// The result is a std::string built from the table's C string, so the caller owns its own copy and
// may change it freely.
std::string CommandHelp(std::string_view command) {
  // A string_view compared with a C string matches exact bytes only, so "Pack", "pack " or
  // "--pack" finds no page.
  for (const TCommandHelp& help : kCommands)
    if (command == help.Name) return help.Text;
  // An empty result means there is no page for that name. An empty command also ends here, because
  // no entry has an empty name.
  return std::string();
}
