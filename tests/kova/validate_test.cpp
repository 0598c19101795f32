// The checks of values, and addresses as text.
#include "kova/address_text.h"
#include "kova/comma_list.h"
#include "kova/last_status.h"
#include "kova/validate.h"

#include <gmock/gmock.h>

namespace {

using Texts = std::vector<const char*>;

TEST(Validation, JudgesEachDatatype)
{
    // A prefix chooses the base: "07776" is octal for 4094 and just fits, while "08" is no octal
    // number. Blanks may lead but not trail. 4294967297 is 2^32 + 1 and would pass as 1 if it were
    // cut to 32 bits.
    const ValueRule integer{KOVA_TYPE_INTEGER, {1, 4094}};
    // With the widest bounds, the texts that fail are one past either end of int32_t and one too
    // large even for 64 bits.
    const ValueRule any_integer{KOVA_TYPE_INTEGER, {INT32_MIN, INT32_MAX}};
    // For strings the two bounds limit the length, so 11 and 17 characters fail on either side of
    // 12 to 16.
    const ValueRule secret{KOVA_TYPE_STRING, {12, 16}};
    const ValueRule address{KOVA_TYPE_IP_ADDRESS};
    // A mask needs its one bits in an unbroken run from the top, and at least one of them.
    const ValueRule mask{KOVA_TYPE_SUBNET_MASK};
    // An entry must match as a whole, in any case. The full list text is refused although it
    // contains both entries.
    const ValueRule state{KOVA_TYPE_LIST, {1, 2}, "Enabled,Disabled"};
    const std::tuple<ValueRule, KOVA_status_t, Texts> cases[] = {
        {integer, KOVA_STATUS_SUCCESS, {"1", "4094", "0x10", " +7", "07776"}},
        {integer, KOVA_STATUS_INVALID_VALUE, {"", " ", "10abc", "7 ", "08"}},
        {integer, KOVA_STATUS_VALUE_OUT_OF_RANGE, {"0", "-1", "4095", "4294967297"}},
        {any_integer, KOVA_STATUS_VALUE_OUT_OF_RANGE, {"2147483648", "-2147483649", "99999999999999999999"}},
        {secret, KOVA_STATUS_SUCCESS, {"123456789012", "1234567890123456"}},
        {secret, KOVA_STATUS_INVALID_SIZE, {"12345678901", "12345678901234567"}},
        {address, KOVA_STATUS_SUCCESS, {"192.0.2.1", " 192.0.+2.1", "192..2.1", "1::"}},
        {address,
         KOVA_STATUS_INVALID_VALUE,
         {"", "127.0.0.1", "0.0.0.0", "255.0.0.1", "192.0.2", "192.0.2.1.5", "192.0.2.256", "192.0.2.-1",
          "192.000.002.0001", "::", "::1", "1::2::3", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7::", "12345::", "g::1"}},
        {mask, KOVA_STATUS_SUCCESS, {"255.255.255.0", "255.255.255.255", "128.0.0.0"}},
        {mask, KOVA_STATUS_INVALID_VALUE, {"0.0.0.0", "255.0.255.0", "255.255.254.1", "255.255.0"}},
        {state, KOVA_STATUS_SUCCESS, {"enabled", "DISABLED"}},
        {state, KOVA_STATUS_INVALID_VALUE, {"Enable", "Enabled ", "", "Enabled,Disabled"}},
        {{KOVA_TYPE_LIST}, KOVA_STATUS_SUCCESS, {""}},
    };
    // Each text is copied into a temporary Value, which gives the validator writable characters
    // and lives until the call has returned.
    for (const auto& [rule, expected, values] : cases)
        for (const char* value : values)
            EXPECT_EQ(kova_validate(Value(value).data(), rule), expected) << '"' << value << '"';
}

TEST(Validation, RecordFieldsCannotAddFieldsOrLines)
{
    // In a record a comma would start another field and a newline another line. A number may not
    // even begin with a blank here, although kova_validate accepts " +7".
    const std::tuple<const char*, FieldKind, KOVA_status_t> cases[] = {
        {"a secret of mine", FieldKind::text, KOVA_STATUS_SUCCESS},
        {"secret,secret", FieldKind::text, KOVA_STATUS_INVALID_VALUE},
        {"secret\x7f", FieldKind::text, KOVA_STATUS_INVALID_VALUE},
        {"\n3260", FieldKind::number, KOVA_STATUS_INVALID_VALUE},
        {" 3260", FieldKind::number, KOVA_STATUS_INVALID_VALUE},
        {"192. 0.2.1", FieldKind::address, KOVA_STATUS_INVALID_VALUE},
        {"iqn.a,b", FieldKind::iscsi_name, KOVA_STATUS_INVALID_ISCSI_NAME},
    };
    for (const auto& [value, kind, reason] : cases) {
        // Without the reset, the code left by the row before could satisfy the check of this one.
        reset_last_status();
        // The function itself only says failure; the precise reason is in kova_last_status_code.
        // The choice relies on KOVA_STATUS_SUCCESS being zero.
        EXPECT_EQ(check_record_field(value, kind), reason ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS) << value;
        EXPECT_EQ(kova_last_status_code, reason) << value;
    }
}

TEST(Validation, NumbersAreCheckedAgainAsTheyAreRead)
{
    constexpr Bounds port{1, 65535};
    // 0xCBC is 12 * 256 + 11 * 16 + 12 = 3260, so a hexadecimal prefix counts even without a base
    // argument. A leading zero does not: "010" is ten.
    EXPECT_EQ(read_number("0xCBC", port), 3260);
    EXPECT_EQ(read_number("010", port), 10);
    // Base 0 lets the leading zero mean octal, which makes this 65535, the upper bound. Read as
    // decimal, the same digits are 177777 and out of range.
    EXPECT_EQ(read_number("0177777", port, 0), 65535);
    EXPECT_EQ(read_number("0177777", port), std::nullopt);
    EXPECT_EQ(kova_last_status_code, KOVA_STATUS_VALUE_OUT_OF_RANGE);
}

TEST(Validation, IscsiNamesAreLowerCasedOrRefused)
{
    char name[iscsi_name_buffer_size];
    EXPECT_EQ(validateISCSIName("IQN.2001-04.X:Y", name), KOVA_STATUS_SUCCESS);
    EXPECT_STREQ(name, "iqn.2001-04.x:y");
    // 223 characters is the longest name accepted; the loop below tries one more.
    EXPECT_EQ(validateISCSIName(std::string(223, 'a').c_str(), name), KOVA_STATUS_SUCCESS);
    for (const std::string& refused : std::vector<std::string>{"", "iqn_x", std::string(224, 'a')}) {
        reset_last_status();
        EXPECT_EQ(validateISCSIName(refused.c_str(), name), KOVA_STATUS_FAILURE);
        EXPECT_EQ(kova_last_status_code, KOVA_STATUS_INVALID_ISCSI_NAME);
    }
}

TEST(AddressText, Ipv6GoesToItsFullFormToBytesAndBack)
{
    // Each row has the text given, the full form that validation leaves, and the form made from
    // the bytes. The last one shortens the first run of zero groups after the leading group, even
    // a single one, as in 1:0:3. A leading zero group stays as "0", and an address of zeros only
    // becomes an empty text.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"2001:db8::1", "2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"1::", "0001:0000:0000:0000:0000:0000:0000:0000", "1::"},
        {"0::1", "0000:0000:0000:0000:0000:0000:0000:0001", "0::1"},
        {"1:2:3:4:5:6:7:", "0001:0002:0003:0004:0005:0006:0007:0000", "1:2:3:4:5:6:7:"},
        {"1:0:3::6:0:0", "0001:0000:0003:0000:0000:0006:0000:0000", "1::3:0:0:6:0:0"},
        {"0::", "0000:0000:0000:0000:0000:0000:0000:0000", ""},
    };
    for (const auto& [given, full, shortened] : cases) {
        // Validation rewrites the text in place, so the buffer needs room for the full 39
        // characters and not just for what was given.
        Text<ip_text_size> text(given);
        ASSERT_EQ(validateIPv6Address(text.data()), KOVA_STATUS_SUCCESS) << given;
        EXPECT_STREQ(text.c_str(), full);
        uint8_t bytes[ip_record_bytes];
        // The conversion to bytes gets the full form from the validation above; the buffer is then
        // reused for the short form.
        StrToU8IPv6(text, bytes);
        U8IPv6ToStr(bytes, text.data());
        EXPECT_STREQ(text.c_str(), shortened);
    }
}

TEST(AddressText, FirmwareTypeChoosesTheForm)
{
    // The same bytes serve both forms: 192, 0, 2, 1 is C0 00 02 01 in hexadecimal, hence C000:0201
    // when printed as IPv6. The remaining bytes are zero.
    const uint8_t address[ip_record_bytes] = {192, 0, 2, 1};
    const std::pair<uint32_t, const char*> cases[] = {
        {0x00, "0.0.0.0"},
        {0x08, "0.0.0.0"},
        {0x04, "192.0.2.1"},
        {0x10, "C000:0201:0000:0000:0000:0000:0000:0000"},
    };
    for (const auto& [type, expected] : cases) {
        char text[ip_text_size];
        ipaddr_to_string(address, text, type);
        EXPECT_STREQ(text, expected);
    }
}

TEST(AddressText, DottedQuadsAreJudgedByTheirKind)
{
    const std::tuple<Ipv4Kind, Texts, Texts> cases[] = {
        {Ipv4Kind::any, {"0.0.0.0"}, {"", "1.1.1", "1.1.1.", "1..1.1", "1.1.1.1.1.1.1.1", "1.1.1.256", " 1.1.1.1"}},
        {Ipv4Kind::nonzero, {"127.0.0.1"}, {"0.0.0.0"}},
        {Ipv4Kind::host, {"0.0.2.3", "192.0.2.255"}, {"0.0.0.0", "127.1.1.1", "255.1.1.1"}},
        {Ipv4Kind::host_in_subnet, {"0.1.2.3"}, {"0.0.2.3", "192.0.2.0", "192.0.2.255"}},
        {Ipv4Kind::unicast, {"192.0.2.0", "248.0.0.1"}, {"224.0.0.1", "247.0.0.1", "192.0.2.255"}},
        {Ipv4Kind::subnet_mask, {"255.255.252.0"}, {"0.0.0.0", "255.254.254.0", "255.255.128.128"}},
    };
    uint8_t bytes[ipv4_bytes];
    for (const auto& [kind, valid, invalid] : cases) {
        for (const char* text : valid)
            EXPECT_TRUE(validateIPAddress(text, bytes, kind)) << text;
        for (const char* text : invalid)
            EXPECT_FALSE(validateIPAddress(text, bytes, kind)) << text;
    }
    EXPECT_THAT(bytes, testing::ElementsAre(255, 255, 252, 0));
}

TEST(AddressText, MacAddressesHaveSixHexadecimalGroups)
{
    uint8_t bytes[mac_bytes];
    // Dashes and colons may be mixed and a group may have one digit. A seventh group is accepted
    // but not stored.
    for (const char* text : {"02-0A-0b:03:04:05", "2:a:b:3:4:5", "02-0A-0B-03-04-05-66"}) {
        ASSERT_TRUE(validateMACAddress(text, bytes)) << text;
        EXPECT_THAT(bytes, testing::ElementsAre(2, 10, 11, 3, 4, 5));
    }
    for (const char* text : {"", "02-0A-0B-03-04", "2:1:2:3:4:", "1:2:3:4:5:6:7:8:9", "02-11-22-33-44-5G",
                             "2:1:2:3:4: 5", "2:1:2:3:4:100"})
        EXPECT_FALSE(validateMACAddress(text, bytes)) << text;
}

TEST(AddressText, DigitsAreReadUpToTheFirstOtherCharacter)
{
    uint8_t bytes[3];
    // The characters are taken in pairs: "aB" is 0xAB, "G1" stops at once and gives 0, "1G" gives
    // 1. The odd seventh character has no partner and no byte.
    EXPECT_EQ(convert_hex_to_bin("aBG11G7", 7, bytes), 0);
    EXPECT_THAT(bytes, testing::ElementsAre(0xAB, 0, 1));
    EXPECT_EQ(convert("19a", 10), 19);

    int octets[ipv4_bytes];
    int bits[32];
    // Octets that the text does not name become zero.
    kova_getip("129.3", octets);
    // Each octet gives eight bits, the highest first: 129 is 10000001 and 3 is 00000011.
    kova_bin(octets, bits);
    EXPECT_THAT(octets, testing::ElementsAre(129, 3, 0, 0));
    EXPECT_THAT(std::span(bits, 16), testing::ElementsAre(1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1));
}

TEST(CommaList, EntriesAreAddedOnceAndRemovedWithTheirComma)
{
    Value list;
    for (const char* entry : {"a", "b", "c"})
        EXPECT_EQ(kova_internal_list_add(list.data(), entry), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(kova_internal_list_add(list.data(), "b"), KOVA_STATUS_FAILURE);
    // "a,b,c" with a comma and 250 more characters would make 256, which no longer fits.
    EXPECT_EQ(kova_internal_list_add(list.data(), std::string(250, 'x')), KOVA_STATUS_FAILURE);
    // Entries are compared with regard to case, so "A" does not remove "a".
    EXPECT_EQ(kova_internal_list_del(list.data(), "A"), KOVA_STATUS_FAILURE);
    EXPECT_EQ(kova_internal_list_del(list.data(), "a"), KOVA_STATUS_SUCCESS);
    // Removing the first entry takes the comma after it along; otherwise the list would start with
    // an empty entry.
    EXPECT_STREQ(list.c_str(), "b,c");
}

} // namespace
