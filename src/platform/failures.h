// The failure kinds of Quillmar. Every failure is an exception that carries the message the user sees,
// in UTF-8; nothing in the core catches them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillmar {

// Base of every failure kind; what() is the user's message.
class EFailure : public std::runtime_error {
 public:
  explicit EFailure(const std::string& message) : std::runtime_error(message) {}
};

// A failure of the file system while opening or reading a file. ErrorCode() is the Windows-style error code
// (2 file not found, 3 path not found, 4 too many open files, 5 access denied) or, for any other system
// error, the errno value itself, which the message then names as "I/O ｴﾗｰ (n)".
class EInOutError : public EFailure {
 public:
  EInOutError(int errorCode, const std::string& message) : EFailure(message), ErrorCode_(errorCode) {}
  // The failure for a Windows-style error code: 2..5 get their own texts, anything else "I/O ｴﾗｰ (n)".
  static EInOutError FromCode(int errorCode);
  // The failure for a system errno, mapped to the codes above where one fits.
  static EInOutError FromErrno(int errnoValue);
  int ErrorCode() const { return ErrorCode_; }

 private:
  int ErrorCode_;
};

// While on, "I/O ｴﾗｰ (n)" made from an errno is followed by the system's text for it ("I/O ｴﾗｰ (28): No
// space left on device"); the command line turns it on, the window's boxes keep the plain text. Applies to
// every thread; never fails.
void SetSystemTextsInMessages(bool on);

// The Windows-style error code for an errno: ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4;
// EACCES, EPERM, EISDIR, EROFS 5; 0 when none fits.
int WindowsErrorFromErrno(int errnoValue);

// A text that is not an integer: "'%s' は整数ではありません".
class EConvertError : public EFailure {
 public:
  using EFailure::EFailure;
  static EConvertError NotAnInteger(const std::string& textUtf8);
};

// An index outside a list: "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (%d)".
class EStringListError : public EFailure {
 public:
  using EFailure::EFailure;
  static EStringListError IndexOutOfRange(long long index);
};

// A file that can't be opened: "ﾌｧｲﾙ %s は開けません". Reason(), when not empty, says why in a line of its
// own, which the command line prints below the message (the window shows the message alone).
class EFileOpenError : public EFailure {
 public:
  explicit EFileOpenError(const std::string& pathUtf8, std::string reason = std::string());
  const std::string& Reason() const { return Reason_; }

 private:
  std::string Reason_;
};

// The reason of an open that fails because another program holds the file's lock.
extern const char* const kHeldByAnotherReason;

// A file that can't be created: "ﾌｧｲﾙ %s を作成できません".
class EFileCreateError : public EFailure {
 public:
  explicit EFileCreateError(const std::string& pathUtf8);
};

// A write that did not take all of its bytes: "ｽﾄﾘｰﾑへの書き込みｴﾗｰ".
class EStreamWriteError : public EFailure {
 public:
  EStreamWriteError();
};

// A record offset that names no record: "ｵﾌｾｯﾄ %d は範囲外です".
class EOffsetError : public EFailure {
 public:
  explicit EOffsetError(std::int32_t offset);
};

}  // namespace quillmar
