#include "platform/failures.h"

#include <string.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace quillmar {

namespace {

std::atomic<bool> gSystemTexts{false};

// "I/O ｴﾗｰ (n)", with the system's text for errno n where asked for and known.
std::string InOutMessage(int errnoValue) {
  std::string message = "I/O ｴﾗｰ (" + std::to_string(errnoValue) + ")";
  // strerrordesc_np, unlike strerror, is safe in any thread and doesn't depend on the locale.
  if (gSystemTexts.load(std::memory_order_relaxed)) {
    if (const char* text = ::strerrordesc_np(errnoValue)) message += std::string(": ") + text;
  }
  return message;
}

}  // namespace

void SetSystemTextsInMessages(bool on) {
  gSystemTexts.store(on);
}

EInOutError EInOutError::FromCode(int errorCode) {
  switch (errorCode) {
    case 2: return EInOutError(2, "ﾌｧｲﾙが見つかりません");
    case 3: return EInOutError(3, "不正なﾌｧｲﾙ名です");
    case 4: return EInOutError(4, "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます");
    case 5: return EInOutError(5, "ﾌｧｲﾙへのｱｸｾｽが拒否されました");
    default: return EInOutError(errorCode, "I/O ｴﾗｰ (" + std::to_string(errorCode) + ")");
  }
}

EInOutError EInOutError::FromErrno(int errnoValue) {
  const int code = WindowsErrorFromErrno(errnoValue);
  // An errno without a Windows counterpart keeps its own number, and its message names it, even where that
  // number equals one of the codes above (EIO is 5 but is no access failure).
  if (code == 0) return EInOutError(errnoValue, InOutMessage(errnoValue));
  return FromCode(code);
}

int WindowsErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    default: return 0;
  }
}

EConvertError EConvertError::NotAnInteger(const std::string& textUtf8) {
  return EConvertError("'" + textUtf8 + "' は整数ではありません");
}

EStringListError EStringListError::IndexOutOfRange(long long index) {
  return EStringListError("ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (" + std::to_string(index) + ")");
}

EFileOpenError::EFileOpenError(const std::string& pathUtf8, std::string reason)
    : EFailure("ﾌｧｲﾙ " + pathUtf8 + " は開けません"), Reason_(std::move(reason)) {}

const char* const kHeldByAnotherReason = "in use by another program, such as an import";

EFileCreateError::EFileCreateError(const std::string& pathUtf8)
    : EFailure("ﾌｧｲﾙ " + pathUtf8 + " を作成できません") {}

EStreamWriteError::EStreamWriteError() : EFailure("ｽﾄﾘｰﾑへの書き込みｴﾗｰ") {}

EOffsetError::EOffsetError(std::int32_t offset) : EFailure("ｵﾌｾｯﾄ " + std::to_string(offset) + " は範囲外です") {}

}  // namespace quillmar
