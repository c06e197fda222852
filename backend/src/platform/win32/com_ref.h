#pragma once
// Owning references to COM interfaces and to memory the system allocated for a call,
// and the texts of a failed COM call.

#include <objbase.h>
#include <unknwn.h>

#include <string>
#include <utility>

namespace morlinex::platform::win32 {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* owned) : p_(owned) {}
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  /// A second reference to the same object.
  ComRef(const ComRef& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComRef& operator=(ComRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  /// For out-parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

/// Frees a block that a call allocated with CoTaskMemAlloc.
template <class T>
class TaskMem {
 public:
  TaskMem() = default;
  TaskMem(const TaskMem&) = delete;
  TaskMem& operator=(const TaskMem&) = delete;
  ~TaskMem() { CoTaskMemFree(p_); }
  T** put() { return &p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

/// The description of the error object that a failing call left on this thread, taking
/// it (so clearing it), trailing white space removed; empty when there is none.
std::string error_object_text();
/// "0x8889000A": 0x and eight upper-case hexadecimal digits.
std::string hresult_hex(HRESULT hr);

}  // namespace morlinex::platform::win32
