// Plain bytes for what the steps of a picture analysed in bands hand each
// other across processes: integers and arrays of plain structs in the
// machine's own order (every process of a run is the same build on the same
// kind of machine). A reader checks every length against what is left and
// throws std::runtime_error on bytes that do not hold what it reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sd {

class ByteWriter {
 public:
  template <typename T>
  void Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  template <typename T>
  void PutArray(const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    Put<std::uint64_t>(values.size());
    bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, Take(sizeof(T)), sizeof(T));
    return value;
  }
  template <typename T>
  std::vector<T> GetArray() {
    const std::uint64_t count = Get<std::uint64_t>();
    if (count > (bytes_.size() - at_) / sizeof(T)) Fail();
    std::vector<T> values(count);
    if (count > 0) std::memcpy(values.data(), Take(count * sizeof(T)), count * sizeof(T));
    return values;
  }
  // Throws unless every byte was read.
  void ExpectEnd() const {
    if (at_ != bytes_.size()) Fail();
  }
  // Throws the error of bytes that do not hold what is read.
  [[noreturn]] static void Fail() { throw std::runtime_error("the bytes handed between the processes are damaged"); }

 private:
  const char* Take(std::size_t count) {
    if (count > bytes_.size() - at_) Fail();
    const char* start = bytes_.data() + at_;
    at_ += count;
    return start;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace sd
