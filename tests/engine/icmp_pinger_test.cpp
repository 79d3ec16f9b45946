/*
 * Checks the pinger in two parts: the static functions that build, sum and parse ICMP messages,
 * tested on fixed bytes, and the pinger object, whose coroutines are run to completion to watch
 * its sequence number. The sequence advances with each ping to an IPv4 address and stays put when
 * the host is refused.
 */
#include "engine/icmp_pinger.hpp"

#include <gtest/gtest.h>

#include "probe_test_support.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;

TEST(ICMPPingerMessage, BuildsTheEchoRequestWithItsChecksum) {
  const Bytes request = ICMPPinger::echoRequest(0x1234, 1);
  ASSERT_EQ(request.size(), 16u);
  EXPECT_EQ(Bytes(request.begin(), request.begin() + 2), (Bytes{8, 0}));
  EXPECT_EQ(Bytes(request.begin() + 4, request.begin() + 8), (Bytes{0x12, 0x34, 0x00, 0x01}));
  EXPECT_EQ(std::string(request.begin() + 8, request.end()), "pulsebay");
  // The words 0800 1234 0001 7075 6c73 6562 6179 sum (carries folded) to 0xBDF9.
  EXPECT_EQ(request[2], 0x42);
  // The checksum is the complement of 0xBDF9, which is 0x4206, stored high byte first.
  EXPECT_EQ(request[3], 0x06);
  // Summing a message that already contains its correct checksum gives 0, which is how a receiver
  // verifies it.
  EXPECT_EQ(ICMPPinger::checksum(request), 0);
}

TEST(ICMPPingerMessage, ChecksumCountsALastOddByteAsTheHighHalf) {
  EXPECT_EQ(ICMPPinger::checksum(Bytes{0x01}), static_cast<std::uint16_t>(~0x0100));
  // 0xFFFF + 0x0001 is 0x10000; the carry folds back to 0x0001 before the complement is taken.
  EXPECT_EQ(ICMPPinger::checksum(Bytes{0xFF, 0xFF, 0x00, 0x01}), static_cast<std::uint16_t>(~0x0001));
}

TEST(ICMPPingerMessage, ReadsRepliesWithOrWithoutAnIPv4Header) {
  const Bytes bare{0, 0, 0xAA, 0xBB, 0x12, 0x34, 0x00, 0x07};
  EXPECT_EQ(ICMPPinger::parseReply(bare), (ICMPPinger::ReplyID{0x1234, 7}));

  // 24 bytes are the 6 header words of 4 bytes, so a parser assuming the usual 20 would start
  // reading too early.
  Bytes withOptions(24, 0);
  withOptions[0] = 0x46;  // version 4, header of 6 words
  withOptions.insert(withOptions.end(), bare.begin(), bare.end());
  EXPECT_EQ(ICMPPinger::parseReply(withOptions), (ICMPPinger::ReplyID{0x1234, 7}));

  Bytes unreachable = bare;
  unreachable[0] = 3;
  EXPECT_EQ(ICMPPinger::parseReply(unreachable), std::nullopt);
  // Seven bytes, one short of the ICMP header.
  EXPECT_EQ(ICMPPinger::parseReply(Bytes(bare.begin(), bare.end() - 1)), std::nullopt);
  EXPECT_EQ(ICMPPinger::parseReply(Bytes{}), std::nullopt);
  EXPECT_EQ(ICMPPinger::parseReply(Bytes{0x4F, 0, 0, 0}), std::nullopt);  // header longer than the datagram
}

TEST(ICMPPinger, RefusesAnythingButAnIPv4AddressAtOnceWithoutUsingASequence) {
  ICMPPinger pinger(0x1234, 5);
  for (const char* host : {"::1", "fe80::1", "localhost", "", "1.2.3"}) {
    EXPECT_EQ(probe_testing::run(pinger.echo(host, 1s)), ICMPPinger::Echo{}) << host;
  }
  EXPECT_EQ(pinger.sequence(), 5);
}

// A zero timeout keeps the test quick: the number is used up whether or not a reply arrives.
TEST(ICMPPinger, SequenceWrapsFrom65535ToZero) {
  ICMPPinger pinger(0x1234, 65535);
  probe_testing::run(pinger.ping("127.0.0.1", 0ms));
  EXPECT_EQ(pinger.sequence(), 0);
  probe_testing::run(pinger.ping("127.0.0.1", 0ms));
  EXPECT_EQ(pinger.sequence(), 1);
}

TEST(ICMPPinger, NewPingersHaveANonZeroIdentifierAndStartAtZero) {
  for (int i = 0; i < 64; ++i) {
    ICMPPinger pinger;
    EXPECT_NE(pinger.identifier(), 0);
    EXPECT_EQ(pinger.sequence(), 0);
  }
}

}  // namespace
}  // namespace pulsebay
