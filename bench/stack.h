// The full stack seen from an application: libcardapi.so and its SDF_ calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/load.h"

namespace bench {

class Stack {
 public:
  // Points cardapi at the given configuration file and opens the device.
  explicit Stack(const std::string& cardcfg_path);
  ~Stack();
  bool ok() const { return device_ != nullptr; }
  uint32_t error() const { return error_; }

  bool open_sessions(int n);
  void close_sessions();
  void* session(int i) const { return sessions_[size_t(i)]; }
  bool random32(int i);

 private:
  void* device_ = nullptr;
  std::vector<void*> sessions_;
  uint32_t error_ = 0;
};

struct ExtraMeasurement {
  std::string what;
  int concurrency;
  LoadResult result;
  double baseline;
  std::string baseline_name;
  double bytes_per_op = 0;  // > 0: the table also shows MB/s
};

// Further full-stack measurements of later operations, each next to its own baseline.
std::vector<ExtraMeasurement> extra_measurements(Stack& stack, const std::string& link, double seconds);
// SM2 encryption, decryption and key agreement and ZUC confidentiality, one session (two for the
// agreement).
std::vector<ExtraMeasurement> sm2_zuc_measurements(Stack& stack, double seconds);
// RSA-2048 private operations on a stored key (bench/rsa.cpp).
std::vector<ExtraMeasurement> rsa_measurements(Stack& stack, double seconds);
// SM4-CBC throughput through the stack next to OpenSSL's in-process rate.
std::vector<ExtraMeasurement> cipher_measurements(Stack& stack, const std::string& link, double seconds);

}  // namespace bench
