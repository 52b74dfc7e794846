/*
 * Turns a failed packing job into the operator's report. JobFailureReport sends key and
 * previous-release failures to their own builders, which leave Code at 0. It sends every other
 * failure through Compose, with advice picked from kAdvice by the component's message code and the
 * English text from FailureText kept in Detail. ListFailureReport uses Compose too, then puts its
 * intro in front for an archive that was published but could not be listed.
 */
#include "FailureTexts.h"

#include <iterator>

#include "Messages.h"
#include "WindowSigning.h"

namespace {

// Indexed by the component's message code, as its own message table is.
const TFailureAdvice kAdvice[] = {
    /* 0 */ {"操作成功", "无需处理。"},
    /* 1 */
    {"找不到文件，或文件无法打开",
     "请确认该路径存在并且可以访问（打包时输出文件夹不能被删除或移走），然后重新打包。"},
    /* 2 */ {"压缩包数据有误", "压缩包可能已损坏。请重新打包；如果反复出现，请检查磁盘和内存。"},
    /* 3 */
    {"校验失败：压缩包中的数据与原文件不一致（CRC 错误）", "请重新打包；如果反复出现，请检查磁盘和内存。"},
    /* 4 */ {"压缩包使用了不支持的压缩方法", "请用本工具重新打包。"},
    /* 5 */ {"压缩包中的条目编号超出范围", "压缩包可能已损坏，请重新打包。"},
    /* 6 */ {"操作已被取消", "需要时请重新打包。"},
    /* 7 */ {"该文件不是 7z 自解压文件", "请选择正确的文件。"},
    /* 8 */ {"找不到自解压模块", "请确认自解压模块文件存在。"},
    /* 9 */ {"无法创建自解压文件", "请确认目标文件夹存在并且可以写入，然后重试。"},
    /* 10 */ {"源文件夹不存在，或其中没有可打包的文件", "请检查源文件路径是否正确、文件夹里是否有文件。"},
    /* 11 */
    {"无法创建或写入压缩包文件", "请确认目标文件夹存在、可以写入并且磁盘空间充足，或换一个打包文件名。"},
    /* 12 */ {"无法读取文件夹", "请检查该文件夹的访问权限，然后重新打包。"},
    /* 13 */ {"无法读取文件的信息", "请检查该文件及其所在文件夹的访问权限，然后重新打包。"},
    /* 14 */ {"符号链接已失效：它指向的文件不存在", "请修复或删除该链接，然后重新打包。"},
    /* 15 */ {"这不是普通文件：管道、套接字和设备文件不能打包", "请把它移出源文件夹，然后重新打包。"},
    /* 16 */ {"打包过程中文件被修改了", "请等写入该文件的程序结束后重新打包。"},
    /* 17 */ {"新压缩包中的内容与打包的文件不符", "请重新打包；如果反复出现，请检查磁盘和内存。"},
    /* 18 */
    {"符号链接指向源文件夹以外",
     "补丁不能带出文件夹以外的内容：请把目标文件复制进来代替该链接，或删除该链接。"},
    /* 19 */ {"通过符号链接再次到达同一个文件夹（循环）", "请删除造成循环的链接，然后重新打包。"},
    /* 20 */ {"文件名不是有效的 UTF-8 编码", "请把该文件改成 UTF-8 的名称（例如用 convmv），然后重新打包。"},
    /* 21 */
    {"打包文件名已被链接、文件夹或设备占用，不是普通文件", "请换一个打包文件名，或移走该位置上的东西。"},
    /* 22 */
    {"临时文件的名称已被一个不是本次打包创建的文件占用",
     "该文件已保持原样：请检查是谁放的，删除后重新打包。"},
    /* 23 */
    {"新压缩包已发布，但其所在文件夹未能写入磁盘",
     "新压缩包已可使用，但突然断电后可能恢复成原来的压缩包。请检查磁盘后再打包一次。"},
    /* 24 */
    {"上次发布这个压缩包时被中断，且未能修复",
     "请检查该文件夹可以写入，然后重新打包同一个文件名，中断的发布会先被完成或撤回。"
     "如果提示的路径是无法读取的发布记录本身，请确认压缩包完好后手动删除该记录。"},
    /* 25 */
    {"要沿用的上一个压缩包无法作为完整的 7z 压缩包读取（不存在、已损坏或不是 7z）",
     "请确认设置中的上一个压缩包路径正确且文件完好，或清除该设置做一次完整打包。"},
    /* 26 */
    {"要沿用的上一个压缩包不是用 LZMA、非固实、不加密的方式打包的",
     "只能沿用本工具打出的压缩包：请清除该设置做一次完整打包。"},
    /* 27 */
    {"要沿用的上一个压缩包是分卷压缩包，不是单个文件",
     "请改为指定一个单文件压缩包，或清除该设置做一次完整打包。"},
    /* 28 */
    {"发布所需的名称被一个不是当前用户创建的文件占用",
     "该文件已保持原样：请确认没有正在进行的打包，然后删除它（或请它的所有者删除），再重新打包。"},
    /* 29 */
    {"这个名称在 Windows 上无法解压（CON、NUL、COM1 "
     "等设备名，或以点或空格结尾的名称；压缩包的名称也不能含冒号）",
     "玩家的登陆器在 Windows 上无法创建它：请给它改名，然后重新打包。"},
    /* 30 */
    {"这个名称与同一文件夹中的另一个名称只有大小写不同",
     "Windows 无法在一个文件夹中同时保存这两个名称：请删除或改名其中一个，然后重新打包。"},
    /* 31 */
    {"另一个打包程序正在生成这个压缩包（详细信息中有它的进程号）",
     "同一个压缩包一次只能由一个程序打包：请等它结束后重新打包。"},
};
// FailureAdvice picks an entry by its position, so the entries must stay in code order; a message
// added without advice stops the build here.
static_assert(std::size(kAdvice) == kMessageCount, "one advice per component message");

// For a failure that has no component code (Code 0), reported by the library's status alone.
const TFailureAdvice kLibraryFailure = {"7-Zip 库在打包时出错",
                                        "请根据下面的详细信息检查当前文件，然后重新打包。"};
// Also used for a key fault without an entry in kKeyAdvice, such as None or Cancelled.
const TFailureAdvice kUnknownFailure = {"打包时出现未知错误", "请把下面的详细信息发给维护人员。"};

const std::string kPreviousKept = "原来的压缩包（如果有）保持不变，没有发布新的压缩包。";

// For example, 11 gives "code 11: ", put before the English text in Detail.
std::string CodeText(int code) {
  return "code " + std::to_string(code) + ": ";
}

TFailureReport Compose(int code, const TFailureAdvice& advice, const WideString& path,
                       const std::string& detail, bool previousKept) {
  TFailureReport report;
  report.Code = code;
  report.Path = ShownPath(path);
  report.Detail = detail;
  const std::string happened = std::string(advice.Happened) + "。";
  report.Text = happened + "\n路径：" + report.Path + "\n" + advice.ToDo;
  if (previousKept) report.Text += "\n" + kPreviousKept;
  report.Outcome = previousKept ? "打包失败：" + happened + kPreviousKept : happened;
  return report;
}

// How the operator makes a key file private on the system the window runs on.
#ifdef _WIN32
const char* const kPrivateKeyAdvice =
    "请在该文件的“属性 - 安全”中只允许自己读写（如果别人可能已经读过，请换一把新的密钥），然后重新打包。";
#else
const char* const kPrivateKeyAdvice =
    "请用 chmod 600 只让自己读写该文件（如果别人可能已经读过，请换一把新的密钥），然后重新打包。";
#endif

// A job that could not open the secret key its settings name; nothing was packed.
TFailureReport KeyFailureReport(const TPackFailure& failure) {
  // Code stays 0 and the path is the key file's; the closing lines always say that nothing was
  // packed.
  const TKeyFault fault = failure.KeyFault;
  const std::string keyFile = ShownPath(failure.Path);
  static const struct {
    TKeyFault Fault;
    TFailureAdvice Advice;
  } kKeyAdvice[] = {
      {TKeyFault::Unreadable,
       {"无法读取签名私钥文件", "请确认设置中的 SigningKey 指向存在的私钥文件，并且当前用户可以读取它。"}},
      {TKeyFault::Exposed, {"签名私钥文件可以被其他用户读取或修改，因此拒绝使用", kPrivateKeyAdvice}},
      {TKeyFault::Foreign,
       {"签名私钥文件属于其他用户，因此拒绝使用",
        "请用当前用户自己的私钥签名（或由该私钥的所有者打包），然后重新打包。"}},
      {TKeyFault::Damaged,
       {"签名私钥文件不是有效的 minisign 私钥",
        "请确认设置中的 SigningKey 指向 patchpacker keygen 生成的私钥文件。"}},
      {TKeyFault::WrongPassword,
       {"私钥密码错误（或私钥文件已损坏）", "请重新打包，并输入该私钥的正确密码。"}},
      {TKeyFault::NoPassword, {"没有输入私钥密码", "需要签名时请重新打包，并输入该私钥的密码。"}},
  };
  // A fault without an entry keeps the unknown-failure texts; the search runs over the whole
  // table.
  TFailureAdvice advice = kUnknownFailure;
  for (const auto& entry : kKeyAdvice)
    if (entry.Fault == fault) advice = entry.Advice;
  TFailureReport report;
  report.Path = keyFile;
  report.Detail = failure.Reason;
  const std::string happened = std::string(advice.Happened) + "。";
  // The owner is looked up only for a foreign key; an empty owner leaves the owner line out.
  const std::string owner =
      fault == TKeyFault::Foreign ? KeyFileOwner(TSevenZip::PathToSystem(failure.Path)) : std::string();
  report.Text = happened + "\n私钥：" + keyFile + (owner.empty() ? "" : "\n所有者：" + owner) + "\n" +
                advice.ToDo + "\n没有打包，原来的压缩包（如果有）保持不变。";
  report.Outcome = "没有打包：" + happened + "原来的压缩包（如果有）保持不变。";
  return report;
}

// A job whose previous release (a manifest or a folder) could not be read, or whose folder could
// not be compared with it; nothing was packed.
TFailureReport SinceReleaseFailureReport(const TPackFailure& failure) {
  // One fixed text whatever the reason, which goes to Detail only; Code stays 0.
  const std::string since = ShownPath(failure.Path);
  TFailureReport report;
  report.Path = since;
  report.Detail = failure.Reason;
  const std::string happened = "无法与上一版本比较，补丁无法确定要打包哪些文件。";
  report.Text = happened + "\n上一版本：" + since +
                "\n请在“设置”中确认上一版本的发布清单或文件夹存在并且可以读取，源文件夹中的文件也都可以读取。"
                "\n没有打包，原来的压缩包（如果有）保持不变。";
  report.Outcome = "没有打包：" + happened + "原来的压缩包（如果有）保持不变。";
  return report;
}
}  // namespace

TFailureAdvice FailureAdvice(int code) {
  // Negative codes and codes past the table get the unknown-failure texts instead of an
  // out-of-range read.
  if (code < 0 || code >= int(std::size(kAdvice))) return kUnknownFailure;
  return kAdvice[code];
}

TFailureReport JobFailureReport(const TPackFailure& failure) {
  // The stage comes first: the key and previous-release reports never look at Code or
  // ArchiveNotCreated.
  if (failure.Stage == TPackStage::Key) return KeyFailureReport(failure);
  if (failure.Stage == TPackStage::SinceRelease) return SinceReleaseFailureReport(failure);
  const std::string english = FailureText(failure);
  TFailureReport report;
  // A failure to create the archive comes first and is reported under kErrCouldNotCreateFile
  // against the archive's path, not failure.Path. Any other nonzero code uses its own advice, and
  // Code 0 falls to kLibraryFailure with Detail lacking a code prefix. Every case but
  // kErrPublishedNotFlushed adds the line saying the previous archive was kept.
  if (failure.ArchiveNotCreated)
    report = Compose(kErrCouldNotCreateFile, FailureAdvice(kErrCouldNotCreateFile), failure.Archive,
                     CodeText(kErrCouldNotCreateFile) + english, true);
  // Only a failure to flush the folder comes after the new archive was published.
  else if (failure.Code != 0)
    report = Compose(failure.Code, FailureAdvice(failure.Code), failure.Path,
                     CodeText(failure.Code) + english, failure.Code != kErrPublishedNotFlushed);
  else
    report = Compose(0, kLibraryFailure, failure.Path, english, true);
  // Why a file could not be signed, in the signing's own words.
  if (!failure.Reason.empty()) report.Detail += "\n" + failure.Reason;
  return report;
}

// previousKept is false because the archive is already published; Compose's Text and Outcome both
// get the intro in front, and Outcome is rebuilt from the intro and the sentence.
TFailureReport ListFailureReport(const TPackFailure& failure) {
  const int code = failure.Code;
  const TFailureAdvice advice = FailureAdvice(code);
  // A code outside kMessages gives an empty English text; FailureAdvice then gives the
  // unknown-failure texts.
  const char* english = code >= 0 && code < kMessageCount ? kMessages[code] : "";
  const std::string detail = CodeText(code) + english + "\n" + ShownPath(failure.Path);
  TFailureReport report = Compose(code, advice, failure.Path, detail, false);
  const std::string intro = "新压缩包已发布，但无法读出它的内容列表：";
  report.Text = intro + report.Text;
  report.Outcome = intro + advice.Happened + "。";
  return report;
}
