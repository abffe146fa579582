// The local form server: as a program answering the support forms' paths with their acceptance
// texts and recording what it receives, and its multipart reading, in-process.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/http/generic_http_client.h"
#include "platform/tcp_connection.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/surveyor_form_server/form_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using surveyor_tests::ServerInProcess;
using surveyor_tests::ServerProgram;

constexpr const char* kAgent = "TESKAR UpLoader";

// Sent one after another, the three requests become records 1, 2 and 3.
TEST(FormServerProgram, AnswersTheFormsWithTheirAcceptanceTextsAndRecordsTheBytes) {
  testsupport::ScratchFolder files;
  // An explicit length keeps the leading zero byte, and these seven bytes check that the file is
  // recorded whole.
  testsupport::writeFile(files / "attach.bin", std::string("\0\x01\xFF\r\n--", 7));
  ServerProgram server;

  common::GenericHTTPClient request;
  request.AddIntField("OSTYPE", 6);
  request.AddField("NAME", "홍길동 \"A:B\"");
  request.AddField("ATTACH", (files / "attach.bin").string(), true);
  ASSERT_TRUE(request.Send(server.Url("/qna/upload.php"), common::GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(request.ResponseBody(), "완료");

  common::GenericHTTPClient mail;
  mail.AddField("FROM", "a@b.example");
  // The query is not matched, so this still gets the mail form's text.
  ASSERT_TRUE(mail.Send(server.Url("/mail/send.php?x=1"), common::GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(mail.ResponseBody(), "발송 완료");

  common::GenericHTTPClient other;
  EXPECT_FALSE(other.Send(server.Url("/elsewhere"), common::GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_NE(other.ResponseHeaders().find(" 404 "), std::string::npos);

  const std::string raw = server.WaitForRecord(1, "request");
  const std::string body = common::BuildMultipartBody(
      {{"OSTYPE", "6", false}, {"NAME", "홍길동 \"A:B\"", false}, {"ATTACH", (files / "attach.bin").string(), true}});
  // Asserted first so that the tail comparison cannot underflow the size and throw; the head comes
  // before the body.
  ASSERT_GE(raw.size(), body.size());
  EXPECT_EQ(raw.substr(raw.size() - body.size()), body);
  // rfind at position 0 can match only at the start.
  EXPECT_EQ(raw.rfind("POST /qna/upload.php HTTP/1.0\r\n", 0), 0u);
  EXPECT_NE(raw.find("\r\nUser-Agent: TESKAR UpLoader\r\n"), std::string::npos);
  // Bytes are counted here, not characters: NAME is three Hangul syllables of three bytes each,
  // one space, and five bytes for the quoted A:B, so 9 + 1 + 5 = 15.
  EXPECT_EQ(server.WaitForRecord(1, "txt"),
            "POST /qna/upload.php HTTP/1.0\n"
            "part 1: \"OSTYPE\" (1 bytes)\n"
            "part 2: \"NAME\" (15 bytes)\n"
            "part 3: \"ATTACH\" file \"" +
                (files / "attach.bin").string() +
                "\" (7 bytes)\n"
                "answer: 200 \"완료\"\n");
  EXPECT_NE(server.WaitForRecord(2, "txt").find("answer: 200 \"발송 완료\""), std::string::npos);
  EXPECT_NE(server.WaitForRecord(3, "txt").find("answer: 404 \"\""), std::string::npos);
}

// Each argument set must end the program with status 2: a port beyond 65535, --port with no value,
// no arguments, an unknown option, and a missing record folder.
TEST(FormServerProgram, ExtraAnswersAndUsageErrors) {
  ServerProgram server("--answer \"/custom/form=받았음\"");
  common::GenericHTTPClient client;
  // Unknown paths make Send fail, so success shows that the --answer path was served.
  ASSERT_TRUE(client.Send(server.Url("/custom/form"), common::GenericHTTPClient::PostMultipart, kAgent));
  testsupport::ScratchFolder scratch;
  for (const std::string& arguments :
       {std::string("--port 70000 --record ") + testsupport::quoted(scratch.path().string()), std::string("--port"),
        std::string(""), std::string("--bogus"), "--record " + testsupport::quoted((scratch / "missing").string())}) {
    platform::ProcessHandle failing = testsupport::startPeer(FORM_SERVER, arguments);
    EXPECT_EQ(testsupport::exitCodeOf(failing), 2u) << arguments;
  }
}

TEST(FormServerProgram, ASecondServerOnTheSamePortEndsWithStatusTwo) {
  ServerProgram first;
  const std::string port = first.Url("/").substr(17, first.Url("/").size() - 18);
  testsupport::ScratchFolder records;
  platform::ProcessHandle second = testsupport::startPeer(
      FORM_SERVER, "--port " + port + " --record " + testsupport::quoted(records.path().string()));
  // The first server holds the port, so the second cannot listen on it and ends with status 2.
  EXPECT_EQ(testsupport::exitCodeOf(second), 2u);
}

// The head promises 100 bytes but only 21 follow before the close; the record keeps exactly those
// 21.
TEST(FormServerInProcess, AClientThatGoesMidRequestIsRecordedAsFarAsItCame) {
  ServerInProcess server({.answers = {{"/f", "OK"}}});
  const std::string head = "POST /f HTTP/1.0\r\nContent-Length: 100\r\n\r\n";
  {
    // The in-process URL has no trailing slash, so with an empty path everything after the first
    // 17 characters is the port.
    auto connection =
        platform::TcpConnection::connect("127.0.0.1", static_cast<uint16_t>(std::stoi(server.Url("").substr(17))));
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->send(head + "only part of the body"));
  }  // closed here, 79 bytes short
  EXPECT_EQ(server.WaitForRecord(1, "request"), head + "only part of the body");
  EXPECT_NE(server.WaitForRecord(1, "txt").find("body: 21 bytes"), std::string::npos);
}

// The boundary lacks the delimiter's two leading dashes; filename is unset for text parts but
// empty, not unset, for a file part with an empty name.
TEST(Multipart, PartsOfABody) {
  const std::string boundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";
  const std::string body = common::BuildMultipartBody({{"A", "x\r\ny", false}, {"F", "", true}, {"", "", false}});
  const auto parts = formserver::ParseMultipart(body, boundary);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].name, "A");
  EXPECT_EQ((*parts)[0].content, "x\r\ny");
  EXPECT_FALSE((*parts)[0].filename);
  EXPECT_EQ((*parts)[1].filename, "");
  EXPECT_EQ((*parts)[1].content, "");
  EXPECT_EQ((*parts)[2].name, "");
  // A body that is only the closing delimiter, ending in a lone CR, is valid and has no parts.
  EXPECT_EQ(formserver::ParseMultipart("--" + boundary + "--\r", boundary)->size(), 0u);
  // Anything cut short gives no result, not partial parts.
  for (const std::string& broken : {std::string(""), std::string("garbage"), "--" + boundary + "\r\nno head end",
                                    "--" + boundary + "\r\n\r\nno closing delimiter"})
    EXPECT_FALSE(formserver::ParseMultipart(broken, boundary)) << broken;
  // An empty boundary is refused even for a well-formed body.
  EXPECT_FALSE(formserver::ParseMultipart(body, ""));
}

TEST(Multipart, BoundaryAndPathTexts) {
  EXPECT_EQ(formserver::BoundaryOf("multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY"),
            "--MULTI-PARTS-FORM-DATA-BOUNDARY");
  // The parameter name is matched regardless of case, quotes are removed and later parameters are
  // ignored.
  EXPECT_EQ(formserver::BoundaryOf("multipart/form-data; BOUNDARY=\"a b\"; charset=x"), "a b");
  EXPECT_EQ(formserver::BoundaryOf("text/plain"), "");
  EXPECT_EQ(formserver::PathOfUrl("http://support.teskarun.example/qna/upload.php"), "/qna/upload.php");
  EXPECT_EQ(formserver::PathOfUrl("http://h:8080/a/b?c=d#e"), "/a/b");
  // Without a scheme the first segment is still taken as the host; a URL with no path gives the
  // root.
  EXPECT_EQ(formserver::PathOfUrl("h/x"), "/x");
  EXPECT_EQ(formserver::PathOfUrl("http://h"), "/");
}

// 11 << 20 bytes exceed the 1 << 20 limit, so record 1 is a 413 and the two parallel clients
// become records 2 and 3.
TEST(FormServerInProcess, ABodyOverTheLimitIsRefusedAndTwoClientsAtOnceAreBothRecorded) {
  ServerInProcess server({.answers = {{"/f", "OK"}}, .bodyLimit = 1 << 20});
  testsupport::ScratchFolder files;
  testsupport::writeFile(files / "big.bin", std::string(11 << 20, 'x'));
  common::GenericHTTPClient big;
  big.AddField("BIG", (files / "big.bin").string(), true);
  EXPECT_FALSE(big.Send(server.Url("/f"), common::GenericHTTPClient::PostMultipart, kAgent));

  std::vector<std::thread> clients;
  std::atomic<int> accepted{0};
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back([&, i] {
      common::GenericHTTPClient client;
      client.AddIntField("N", i);
      if (client.Send(server.Url("/f"), common::GenericHTTPClient::PostMultipart, kAgent) &&
          client.ResponseBody() == "OK")
        ++accepted;
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(accepted, 2);
  // A client can finish before its record is written, so the test polls for the third summary.
  EXPECT_TRUE(testsupport::eventually([&] { return fs::exists(server.Records() / "000003.txt"); }));
  EXPECT_NE(testsupport::readFile(server.Records() / "000001.txt").find("answer: 413"), std::string::npos);
}

}  // namespace
