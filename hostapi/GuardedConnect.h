#pragma once

#include "ExceptionDisplay.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace hostapi {

namespace GuardedConnectDetail {

template <class F, class Tuple, std::size_t... I>
constexpr bool InvocableWithLeading(std::index_sequence<I...>) {
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
}

// Calls AHandler with as many of the signal's leading arguments as it takes.
template <std::size_t N, class F, class Tuple> void CallWithLeading(F& AHandler, Tuple& AArgs) {
    if constexpr (InvocableWithLeading<F, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            std::invoke(AHandler, std::get<I>(AArgs)...);
        }
        (std::make_index_sequence<N>{});
    } else {
        static_assert(N > 0, "the handler cannot be called with the signal's leading arguments");
        if constexpr (N > 0)
            CallWithLeading<N - 1>(AHandler, AArgs);
    }
}

} // namespace GuardedConnectDetail

// The one way a window connects a signal to its handler: the handler runs while AContext lives (on
// its thread), and whatever it raises is shown by the exception display instead of leaving the
// slot, so a failing handler never ends the host. AHandler is a callable that takes the signal's
// leading arguments (or none of them); a member function of AContext may be given instead.
template <class TSender, class TSignal, class THandler>
QMetaObject::Connection GuardedConnect(const TSender* ASender, TSignal ASignal, const QObject* AContext,
                                       THandler AHandler) {
    return QObject::connect(ASender, ASignal, AContext,
                            [handler = std::move(AHandler)](auto&&... AArgs) mutable -> void {
                                TVRNExceptionUtils::Guarded([&] {
                                    auto args = std::forward_as_tuple(AArgs...);
                                    GuardedConnectDetail::CallWithLeading<sizeof...(AArgs)>(handler, args);
                                });
                            });
}

template <class TSender, class TSignal, class TReceiver, class TClass, class TResult, class... TParams>
requires std::is_base_of_v<TClass, TReceiver> && std::is_base_of_v<QObject, TReceiver> QMetaObject::Connection
GuardedConnect(const TSender* ASender, TSignal ASignal, TReceiver* AReceiver,
               TResult (TClass::*AMethod)(TParams...)) {
    return GuardedConnect(
        ASender, ASignal, static_cast<const QObject*>(AReceiver),
        [AReceiver, AMethod](TParams... AArgs) { (AReceiver->*AMethod)(std::forward<TParams>(AArgs)...); });
}

} // namespace hostapi
