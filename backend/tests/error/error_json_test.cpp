// AppError on the wire and the constructors behind it.

#include <gtest/gtest.h>

#include "error/error.h"
#include "error/error_json.h"
#include "json/parse.h"

namespace morlinex {
namespace {

TEST(AppErrorJson, CodeComesBeforeMessageAndTheTextIsEscaped) {
  struct Case {
    ErrorCode code;
    std::string message;
    std::string expected;
  };
  const Case cases[] = {
      {ErrorCode::Io, "disk full", R"({"code":"IO","message":"disk full"})"},
      {ErrorCode::NotFound, "x", R"({"code":"NOT_FOUND","message":"x"})"},
      {ErrorCode::Serialization, "x", R"({"code":"SERIALIZATION","message":"x"})"},
      {ErrorCode::InvalidInput, "x", R"({"code":"INVALID_INPUT","message":"x"})"},
      {ErrorCode::Unsupported, "x", R"({"code":"UNSUPPORTED","message":"x"})"},
      {ErrorCode::PermissionDenied, "mic access is off", R"({"code":"PERMISSION_DENIED","message":"mic access is off"})"},
      {ErrorCode::Device, "x", R"({"code":"DEVICE","message":"x"})"},
      {ErrorCode::Internal, "x", R"({"code":"INTERNAL","message":"x"})"},
      {ErrorCode::Io, "", R"({"code":"IO","message":""})"},
      {ErrorCode::Io, "a \"quoted\" C:\\path\n\xC3\xA9", R"({"code":"IO","message":"a \"quoted\" C:\\path\n)" "\xC3\xA9\"}"},
  };
  for (const auto& c : cases) {
    const json::Text text = app_error_to_json(make_app_error(c.code, c.message));
    EXPECT_EQ(text.json, c.expected);
    auto back = json::parse(text.json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->find("message")->as_string(), c.message);
  }
}

TEST(AppErrorJson, MakeAppErrorKeepsTheTextWhole) {
  const std::string text("with\0nul", 8);
  const AppError e = make_app_error(ErrorCode::Device, text);
  EXPECT_EQ(e.code, ErrorCode::Device);
  EXPECT_EQ(e.message, text);
  EXPECT_EQ(make_app_error(ErrorCode::Io, "").message, "");
}

TEST(AppErrorFromIo, NotFoundIsTheOnlyKindThatIsNotIo) {
  EXPECT_EQ(app_error_from_io(IoError{IoError::Kind::NotFound, "gone (os error 2)"}),
            (AppError{ErrorCode::NotFound, "gone (os error 2)"}));
  EXPECT_EQ(app_error_from_io(IoError{IoError::Kind::Other, "failed to write whole buffer"}),
            (AppError{ErrorCode::Io, "failed to write whole buffer"}));
}

TEST(AppErrorFromJson, IsSerializationWithThePosition) {
  auto doc = json::parse("{\n  \"a\": }");
  ASSERT_FALSE(doc.has_value());
  const AppError e = app_error_from_json(doc.error());
  EXPECT_EQ(e.code, ErrorCode::Serialization);
  EXPECT_EQ(e.message, "expected value at line 2 column 8");
}

}  // namespace
}  // namespace morlinex
