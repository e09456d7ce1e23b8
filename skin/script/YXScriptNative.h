#pragma once
// Host functions ("natives") of the skin script. A native is registered under
// a name with a signature of letters: the result ("V" none, "I" int, "S"
// string, "D" double) followed by one letter per argument ("i" int, "s"
// string, "d" double). The interpreter checks the arguments against the
// letters before the native runs.
//
// Every native is called through one shape, YXScriptNativeFunc; YXScriptFunction
// makes that shape from a plain function such as
//     void SendCommand(YXWindowMain* window, const wchar_t* name);   // "Vs"
//     int Atoi(const wchar_t* text);                                  // "Is"
// whose first parameter, when it is a pointer other than const wchar_t*, is
// the context given at registration. A string argument is valid during the
// call only; a returned const wchar_t* is copied at once (null reads as "").

#include "skin/script/YXSVal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

class YXScriptNativeCall {
public:
    YXScriptNativeCall(void* context, const YXSVal* args, size_t count)
        : context_(context), args_(args), count_(count) {}

    void* Context() const { return context_; }
    size_t Count() const { return count_; }
    int32_t Int(size_t i) const { return i < count_ ? args_[i].IntValue() : 0; }
    double Double(size_t i) const { return i < count_ ? args_[i].DoubleValue() : 0.0; }
    const wchar_t* String(size_t i) const { return i < count_ ? args_[i].text.c_str() : L""; }

    void SetInt(int32_t v) { resultInt_ = v; }
    void SetDouble(double v) { resultDouble_ = v; }
    void SetString(const wchar_t* v) { resultText_ = v ? v : L""; }
    void SetString(std::wstring v) { resultText_ = std::move(v); }

    int32_t ResultInt() const { return resultInt_; }
    double ResultDouble() const { return resultDouble_; }
    std::wstring& ResultText() { return resultText_; }

private:
    void* context_;
    const YXSVal* args_;
    size_t count_;
    int32_t resultInt_ = 0;
    double resultDouble_ = 0.0;
    std::wstring resultText_;
};

using YXScriptNativeFunc = void (*)(YXScriptNativeCall& call);

namespace yxs_detail {

template <class T> struct ArgLetter;
template <> struct ArgLetter<int32_t> {
    static constexpr wchar_t kLetter = L'i';
    static int32_t Get(const YXScriptNativeCall& c, size_t i) { return c.Int(i); }
};
template <> struct ArgLetter<double> {
    static constexpr wchar_t kLetter = L'd';
    static double Get(const YXScriptNativeCall& c, size_t i) { return c.Double(i); }
};
template <> struct ArgLetter<const wchar_t*> {
    static constexpr wchar_t kLetter = L's';
    static const wchar_t* Get(const YXScriptNativeCall& c, size_t i) { return c.String(i); }
};

template <class R> struct ResultLetter;
template <> struct ResultLetter<void> { static constexpr wchar_t kLetter = L'V'; };
template <> struct ResultLetter<int32_t> {
    static constexpr wchar_t kLetter = L'I';
    static void Set(YXScriptNativeCall& c, int32_t v) { c.SetInt(v); }
};
template <> struct ResultLetter<double> {
    static constexpr wchar_t kLetter = L'D';
    static void Set(YXScriptNativeCall& c, double v) { c.SetDouble(v); }
};
template <> struct ResultLetter<const wchar_t*> {
    static constexpr wchar_t kLetter = L'S';
    static void Set(YXScriptNativeCall& c, const wchar_t* v) { c.SetString(v); }
};
template <> struct ResultLetter<std::wstring> {
    static constexpr wchar_t kLetter = L'S';
    static void Set(YXScriptNativeCall& c, std::wstring v) { c.SetString(std::move(v)); }
};

template <class T>
inline constexpr bool kIsContext = std::is_pointer_v<T> && !std::is_same_v<T, const wchar_t*>;

template <class R, class... A> struct Adapter {
    template <auto Fn, size_t... I> static void Invoke(YXScriptNativeCall& c, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>)
            Fn(ArgLetter<std::decay_t<A>>::Get(c, I)...);
        else
            ResultLetter<std::decay_t<R>>::Set(c, Fn(ArgLetter<std::decay_t<A>>::Get(c, I)...));
    }
    template <auto Fn> static void Call(YXScriptNativeCall& c) {
        Invoke<Fn>(c, std::index_sequence_for<A...>{});
    }
    static std::wstring Letters() {
        return {ResultLetter<std::decay_t<R>>::kLetter, ArgLetter<std::decay_t<A>>::kLetter...};
    }
};

template <class R, class Ctx, class... A> struct ContextAdapter {
    template <auto Fn, size_t... I> static void Invoke(YXScriptNativeCall& c, std::index_sequence<I...>) {
        Ctx context = static_cast<Ctx>(c.Context());
        if constexpr (std::is_void_v<R>)
            Fn(context, ArgLetter<std::decay_t<A>>::Get(c, I)...);
        else
            ResultLetter<std::decay_t<R>>::Set(c, Fn(context, ArgLetter<std::decay_t<A>>::Get(c, I)...));
    }
    template <auto Fn> static void Call(YXScriptNativeCall& c) {
        Invoke<Fn>(c, std::index_sequence_for<A...>{});
    }
    static std::wstring Letters() {
        return {ResultLetter<std::decay_t<R>>::kLetter, ArgLetter<std::decay_t<A>>::kLetter...};
    }
};

template <class F> struct Select;
template <class R> struct Select<R (*)()> { using Type = Adapter<R>; };
template <class R, class A0, class... A> struct Select<R (*)(A0, A...)> {
    using Type = std::conditional_t<kIsContext<A0>, ContextAdapter<R, A0, A...>, Adapter<R, A0, A...>>;
};

} // namespace yxs_detail

// The native shape and the signature letters of a plain function.
template <auto Fn> struct YXScriptFunction {
    using Adapter = typename yxs_detail::Select<decltype(Fn)>::Type;
    static void Call(YXScriptNativeCall& c) { Adapter::template Call<Fn>(c); }
    static std::wstring Signature() { return Adapter::Letters(); }
};
