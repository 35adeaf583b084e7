// The device addresses that the confirmation window's buttons and a confirming numeric entry
// take from their JSON keys: the screen button's write action ("writeAction", descriptor index
// at 86) and the numeric entry's word ("address": descriptor at 124, live read, own index at 126);
// the text entry's write action after its text (descriptor index at 110, action word at 108).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kq3_json.h"

namespace {

using nlohmann::json;

const kq3w::EngineObject& OnlyObject(const std::optional<kq3w::EngineParts>& parts) {
  static const kq3w::EngineObject none{};
  if (!parts || parts->screens.size() != 1 || parts->screens[0].objects.size() != 1) {
    ADD_FAILURE() << "expected one screen with one object";
    return none;
  }
  return parts->screens[0].objects[0];
}

TEST(ConfirmWriter, TheScreenButtonsWriteActionNamesItsSystemBit) {
  const auto parts = kq3w::EnginePartsFromJson(json::parse(R"({"engineParts": {"screens": [{"objects": [
    {"type": 25, "screenButton": {"rect": [16, 40, 91, 79], "kind": 3, "options": 4,
                                  "writeAction": {"link": 0, "devType": 258, "address": 328, "bit": 0}}}]}]}})"));
  const kq3w::EngineObject& o = OnlyObject(parts);
  ASSERT_EQ(o.needs.descs.size(), 1u);
  EXPECT_EQ(o.needs.descs[0].at, 86u);
  EXPECT_EQ(o.needs.descs[0].address.devType, 258);
  EXPECT_EQ(o.needs.descs[0].address.address, 328u);
  EXPECT_EQ(o.needs.descs[0].access, 0x40) << "written";
  EXPECT_TRUE(o.needs.reads.empty());
  // Without one the button keeps "no write action".
  const auto plain = kq3w::EnginePartsFromJson(
      json::parse(R"({"engineParts": {"screens": [{"objects": [{"type": 25, "screenButton": {"kind": 3}}]}]}})"));
  const kq3w::EngineObject& p = OnlyObject(plain);
  EXPECT_TRUE(p.needs.descs.empty());
  ASSERT_GE(p.config.size(), 88u);
  EXPECT_EQ(p.config[86] | p.config[87] << 8, 65535);
}

TEST(ConfirmWriter, TheNumericEntrysAddressIsWrittenAndReadLive) {
  const auto parts = kq3w::EnginePartsFromJson(json::parse(R"({"engineParts": {"screens": [{"objects": [
    {"type": 32, "numericEntry": {"confirmMode": 1, "address": {"link": 0, "devType": 0, "address": 41}}}]}]}})"));
  const kq3w::EngineObject& o = OnlyObject(parts);
  ASSERT_EQ(o.needs.descs.size(), 1u);
  EXPECT_EQ(o.needs.descs[0].at, 124u);
  EXPECT_EQ(o.needs.descs[0].address.address, 41u);
  ASSERT_EQ(o.needs.reads.size(), 1u);
  EXPECT_EQ(o.needs.reads[0].event, 1);
  EXPECT_EQ(o.needs.reads[0].length, 2) << "one word";
  EXPECT_EQ(o.needs.ownIndexAt, 126u);
  ASSERT_GE(o.config.size(), 79u);
  EXPECT_EQ(o.config[78], 1) << "confirmation window mode";
  EXPECT_ANY_THROW(kq3w::EnginePartsFromJson(json::parse(
      R"({"engineParts": {"screens": [{"objects": [{"numericEntry": {"address": {"word": 41}}}]}]}})")));
}

TEST(ConfirmWriter, TheTextEntrysWriteActionFollowsItsText) {
  const auto parts = kq3w::EnginePartsFromJson(json::parse(R"({"engineParts": {"screens": [{"objects": [
    {"flags": 16384, "textEntry": {"length": 20, "flags": 20, "actionWord": 7,
                                   "address": {"link": 0, "devType": 2, "address": 1199, "count": 20},
                                   "writeAction": {"link": 0, "devType": 258, "address": 170, "bit": 1}}}]}]}})"));
  const kq3w::EngineObject& o = OnlyObject(parts);
  ASSERT_EQ(o.needs.descs.size(), 2u);
  EXPECT_EQ(o.needs.descs[0].at, 84u) << "the text";
  EXPECT_EQ(o.needs.descs[0].address.address, 1199u);
  EXPECT_EQ(o.needs.descs[1].at, 110u);
  EXPECT_EQ(o.needs.descs[1].address.devType, 258);
  EXPECT_EQ(o.needs.descs[1].address.address, 170u);
  EXPECT_EQ(o.needs.descs[1].address.bit, 1);
  EXPECT_EQ(o.needs.descs[1].access, 0x40) << "written";
  ASSERT_GE(o.config.size(), 112u);
  EXPECT_EQ(o.config[108] | o.config[109] << 8, 7);
  // Without one the entry keeps "no write action".
  const auto plain = kq3w::EnginePartsFromJson(json::parse(R"({"engineParts": {"screens": [{"objects": [
    {"textEntry": {"address": {"link": 0, "devType": 2, "address": 1199, "count": 8}}}]}]}})"));
  const kq3w::EngineObject& p = OnlyObject(plain);
  ASSERT_EQ(p.needs.descs.size(), 1u);
  ASSERT_GE(p.config.size(), 112u);
  EXPECT_EQ(p.config[110] | p.config[111] << 8, 65535);
  EXPECT_ANY_THROW(kq3w::EnginePartsFromJson(json::parse(R"({"engineParts": {"screens": [{"objects": [
    {"textEntry": {"address": {"link": 0, "devType": 2, "address": 1199}, "writeAction": {"word": 170}}}]}]}})")));
}

}  // namespace
