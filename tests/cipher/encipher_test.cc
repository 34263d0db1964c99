// Tests of Lockweave's encipher: published XTEA vectors, repeated encipherment, the
// key left untouched, and agreement with Botan's XTEA on random blocks and keys.
#include <botan/block_cipher.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>

#include "cipher/lockweave.h"

namespace {

using Block = std::array<std::uint32_t, 2>;
using Key = std::array<std::uint32_t, 4>;

struct Vector {
  Key key;
  Block plain;
  Block cipher;
};

// Published XTEA vectors, bytes packed into words big-endian as they are printed.
constexpr Vector kVectors[] = {
    {{0, 0, 0, 0}, {0x00000000, 0x00000000}, {0xDEE9D4D8, 0xF7131ED9}},
    {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
     {0x41424344, 0x45464748},
     {0x497DF3D0, 0x72612CB5}},
    {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
     {0x41414141, 0x41414141},
     {0xE78F2D13, 0x744341D8}},
    {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
     {0x5A5B6E27, 0x8948D77F},
     {0x41414141, 0x41414141}},
    {{0, 0, 0, 0}, {0x41424344, 0x45464748}, {0xA0390589, 0xF8B8EFA5}},
    {{0, 0, 0, 0}, {0x41414141, 0x41414141}, {0xED23375A, 0x821A8C2D}},
    {{0, 0, 0, 0}, {0x70E1225D, 0x6E4E7655}, {0x41414141, 0x41414141}},
};

TEST(EncipherTest, PublishedVectors) {
  for (const Vector& vector : kVectors) {
    Block block = vector.plain;
    const Key key = vector.key;
    encipher(block.data(), key.data());
    EXPECT_EQ(block, vector.cipher) << std::hex << "plain " << vector.plain[0] << " "
                                    << vector.plain[1] << ", key " << vector.key[0];
    EXPECT_EQ(key, vector.key);
  }
}

// The published chains E(p) = 4141414141414141, E(4141414141414141) = c give
// E(E(p)) = c, which a hidden state carried between calls would break.
TEST(EncipherTest, SecondCallEnciphersTheResultAgain) {
  const Vector& chain_with_key = kVectors[3];
  const Vector& chain_zero_key = kVectors[6];
  for (const auto& [start, twice] :
       {std::pair{&chain_with_key, &kVectors[2]}, std::pair{&chain_zero_key, &kVectors[5]}}) {
    Block block = start->plain;
    encipher(block.data(), start->key.data());
    encipher(block.data(), start->key.data());
    EXPECT_EQ(block, twice->cipher);
  }
}

// Block and key in one buffer, in both orders: the key words stay as they were and
// the block comes out as it would from separate buffers.
TEST(EncipherTest, KeyNextToBlockIsOnlyRead) {
  const Vector& vector = kVectors[1];

  std::uint32_t block_first[6] = {vector.plain[0], vector.plain[1], vector.key[0],
                                  vector.key[1],   vector.key[2],   vector.key[3]};
  encipher(block_first, block_first + 2);
  EXPECT_EQ(block_first[0], vector.cipher[0]);
  EXPECT_EQ(block_first[1], vector.cipher[1]);
  EXPECT_EQ((Key{block_first[2], block_first[3], block_first[4], block_first[5]}), vector.key);

  std::uint32_t key_first[6] = {vector.key[0], vector.key[1],   vector.key[2],
                                vector.key[3], vector.plain[0], vector.plain[1]};
  encipher(key_first + 4, key_first);
  EXPECT_EQ((Key{key_first[0], key_first[1], key_first[2], key_first[3]}), vector.key);
  EXPECT_EQ(key_first[4], vector.cipher[0]);
  EXPECT_EQ(key_first[5], vector.cipher[1]);
}

void PutBigEndian(std::uint32_t word, std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
}

std::uint32_t GetBigEndian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

// Botan packs the bytes of its block and key into words big-endian; packing our
// words the same way makes both ciphers work on the same numbers.
TEST(EncipherTest, AgreesWithBotanOnRandomBlocksAndKeys) {
  std::unique_ptr<Botan::BlockCipher> reference = Botan::BlockCipher::create_or_throw("XTEA");
  std::mt19937 random(20240601);
  constexpr int kRuns = 5000;
  int mismatches = 0;
  for (int run = 0; run < kRuns; ++run) {
    Key key;
    Block block;
    for (std::uint32_t& word : key) word = random();
    for (std::uint32_t& word : block) word = random();

    std::uint8_t key_bytes[16];
    std::uint8_t block_bytes[8];
    for (int i = 0; i < 4; ++i) PutBigEndian(key[i], key_bytes + 4 * i);
    PutBigEndian(block[0], block_bytes);
    PutBigEndian(block[1], block_bytes + 4);
    reference->set_key(key_bytes, sizeof key_bytes);
    reference->encrypt(block_bytes);

    const Block plain = block;
    encipher(block.data(), key.data());
    const Block expected = {GetBigEndian(block_bytes), GetBigEndian(block_bytes + 4)};
    if (block != expected && ++mismatches <= 3) {
      ADD_FAILURE() << std::hex << "plain " << plain[0] << " " << plain[1] << " key " << key[0]
                    << " " << key[1] << " " << key[2] << " " << key[3] << ": got " << block[0]
                    << " " << block[1] << ", Botan " << expected[0] << " " << expected[1];
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << kRuns;
}

}  // namespace
