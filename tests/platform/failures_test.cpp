/*
 * Pins the number and the text that the platform's exceptions carry, by running tables of inputs
 * through their factories and constructors and comparing what() with the full message. Whether I/O
 * messages also quote the system's own text is a switch kept outside the exceptions, so the test
 * that turns it on has to turn it off again for the others.
 */
#include "platform/failures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace quillmar {
namespace {

// Several errno values fold into one code: ENOTDIR, ENAMETOOLONG and ELOOP all give 3. The code
// alone is ambiguous, since EIO and EACCES both end as 5, so each case checks the text too.
TEST(FailuresTest, InOutErrorFromSystemError) {
  struct {
    int Errno;
    int Code;
    const char* Message;
  } const cases[] = {
      {ENOENT, 2, "ﾌｧｲﾙが見つかりません"},
      {ENOTDIR, 3, "不正なﾌｧｲﾙ名です"},
      {ENAMETOOLONG, 3, "不正なﾌｧｲﾙ名です"},
      {ELOOP, 3, "不正なﾌｧｲﾙ名です"},
      {EMFILE, 4, "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます"},
      {ENFILE, 4, "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます"},
      {EACCES, 5, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {EPERM, 5, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {EISDIR, 5, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {EROFS, 5, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      // errno values that share a number with a code above keep their own meaning
      {EIO, EIO, "I/O ｴﾗｰ (5)"},
      {ESRCH, ESRCH, "I/O ｴﾗｰ (3)"},
      {ENOSPC, ENOSPC, "I/O ｴﾗｰ (28)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Errno);
    const EInOutError e = EInOutError::FromErrno(c.Errno);
    EXPECT_EQ(e.ErrorCode(), c.Code);
    EXPECT_STREQ(e.what(), c.Message);
  }
}

// The command line's messages name what the system said after the number; the mapped texts stay as they are.
TEST(FailuresTest, InOutErrorNamesTheSystemsTextWhereAskedFor) {
  struct {
    int Errno;
    const char* Message;
  } const cases[] = {
      {ENOSPC, "I/O ｴﾗｰ (28): No space left on device"},
      {EIO, "I/O ｴﾗｰ (5): Input/output error"},
      {EINVAL, "I/O ｴﾗｰ (22): Invalid argument"},
      {ENOLCK, "I/O ｴﾗｰ (37): No locks available"},
      {ENOENT, "ﾌｧｲﾙが見つかりません"},
      {EACCES, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {9999, "I/O ｴﾗｰ (9999)"},  // a number the system has no text for
  };
  SetSystemTextsInMessages(true);
  for (const auto& c : cases) EXPECT_STREQ(EInOutError::FromErrno(c.Errno).what(), c.Message) << c.Errno;
  // The loop uses EXPECT, not ASSERT, so a mismatch doesn't leave the test before this reset.
  SetSystemTextsInMessages(false);
  EXPECT_STREQ(EInOutError::FromErrno(ENOSPC).what(), "I/O ｴﾗｰ (28)");
}

// A code is taken as already mapped: 5 gives the refused-access text here, while FromErrno(EIO),
// also 5, gives the numbered one.
TEST(FailuresTest, InOutErrorFromCode) {
  struct {
    int Code;
    const char* Message;
  } const cases[] = {
      {2, "ﾌｧｲﾙが見つかりません"},         {3, "不正なﾌｧｲﾙ名です"}, {4, "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます"},
      {5, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"}, {1, "I/O ｴﾗｰ (1)"},      {32, "I/O ｴﾗｰ (32)"},
  };
  for (const auto& c : cases) {
    const EInOutError e = EInOutError::FromCode(c.Code);
    EXPECT_EQ(e.ErrorCode(), c.Code);
    EXPECT_STREQ(e.what(), c.Message);
  }
}

TEST(FailuresTest, Messages) {
  struct {
    // Owns a copy, because each exception below is a temporary that is gone, with its what()
    // buffer, before the loop runs.
    std::string Message;
    const char* Expected;
  } const cases[] = {
      {EConvertError::NotAnInteger("12a").what(), "'12a' は整数ではありません"},
      {EStringListError::IndexOutOfRange(-1).what(), "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (-1)"},
      {EStringListError::IndexOutOfRange(3).what(), "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (3)"},
      {EFileOpenError("q:\\ALL.DAT").what(), "ﾌｧｲﾙ q:\\ALL.DAT は開けません"},
      {EFileCreateError("/tmp/ゾ.bmp").what(), "ﾌｧｲﾙ /tmp/ゾ.bmp を作成できません"},
      {EStreamWriteError().what(), "ｽﾄﾘｰﾑへの書き込みｴﾗｰ"},
      {EOffsetError(-1).what(), "ｵﾌｾｯﾄ -1 は範囲外です"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Message, c.Expected);
}

}  // namespace
}  // namespace quillmar
