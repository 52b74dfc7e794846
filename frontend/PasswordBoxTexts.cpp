/*
 * Title, prompt and button texts of the signing key's password box.
 */
#include "PasswordBoxTexts.h"

const char* const kPasswordBoxTitle = "签名私钥密码";
const char* const kPasswordBoxPrompt = "请输入签名私钥的密码（本次运行只问一次）：";
const char* const kPasswordBoxOk = "确定";
const char* const kPasswordBoxCancel = "取消";
