// SPDX-License-Identifier: GPL-3.0-or-later
// Closures: an object and one of its member functions bound into a heap
// callback. A holder owns its dispatcher; installing a callback stores a
// Clone() of the given closure, so the caller keeps (and deletes) its own.
#pragma once

namespace KW {

// One argument, no result.
template <typename A1>
class ClosureDispatcher_1 {
public:
    virtual ~ClosureDispatcher_1() = default;
    virtual void operator()(A1 a1) const = 0;
    virtual ClosureDispatcher_1* Clone() const = 0;
};

template <typename C, typename A1>
class ClosureDispMethod_1 : public ClosureDispatcher_1<A1> {
public:
    using Method = void (C::*)(A1);
    ClosureDispMethod_1(C* object, Method method) : object(object), method(method) {}
    void operator()(A1 a1) const override { (object->*method)(a1); }
    ClosureDispatcher_1<A1>* Clone() const override { return new ClosureDispMethod_1(*this); }

private:
    C* object;
    Method method;
};

// One argument with a result.
template <typename A1, typename R>
class ClosureDispatcher_1R {
public:
    virtual ~ClosureDispatcher_1R() = default;
    virtual R operator()(A1 a1) const = 0;
    virtual ClosureDispatcher_1R* Clone() const = 0;
};

template <typename C, typename A1, typename R>
class ClosureDispMethod_1R : public ClosureDispatcher_1R<A1, R> {
public:
    using Method = R (C::*)(A1);
    ClosureDispMethod_1R(C* object, Method method) : object(object), method(method) {}
    R operator()(A1 a1) const override { return (object->*method)(a1); }
    ClosureDispatcher_1R<A1, R>* Clone() const override { return new ClosureDispMethod_1R(*this); }

private:
    C* object;
    Method method;
};

// Three arguments with a result.
template <typename A1, typename A2, typename A3, typename R>
class ClosureDispatcher_3R {
public:
    virtual ~ClosureDispatcher_3R() = default;
    virtual R operator()(A1 a1, A2 a2, A3 a3) const = 0;
    virtual ClosureDispatcher_3R* Clone() const = 0;
};

template <typename C, typename A1, typename A2, typename A3, typename R>
class ClosureDispMethod_3R : public ClosureDispatcher_3R<A1, A2, A3, R> {
public:
    using Method = R (C::*)(A1, A2, A3);
    ClosureDispMethod_3R(C* object, Method method) : object(object), method(method) {}
    R operator()(A1 a1, A2 a2, A3 a3) const override { return (object->*method)(a1, a2, a3); }
    ClosureDispatcher_3R<A1, A2, A3, R>* Clone() const override {
        return new ClosureDispMethod_3R(*this);
    }

private:
    C* object;
    Method method;
};

// Four arguments with a result.
template <typename A1, typename A2, typename A3, typename A4, typename R>
class ClosureDispatcher_4R {
public:
    virtual ~ClosureDispatcher_4R() = default;
    virtual R operator()(A1 a1, A2 a2, A3 a3, A4 a4) const = 0;
    virtual ClosureDispatcher_4R* Clone() const = 0;
};

template <typename C, typename A1, typename A2, typename A3, typename A4, typename R>
class ClosureDispMethod_4R : public ClosureDispatcher_4R<A1, A2, A3, A4, R> {
public:
    using Method = R (C::*)(A1, A2, A3, A4);
    ClosureDispMethod_4R(C* object, Method method) : object(object), method(method) {}
    R operator()(A1 a1, A2 a2, A3 a3, A4 a4) const override { return (object->*method)(a1, a2, a3, a4); }
    ClosureDispatcher_4R<A1, A2, A3, A4, R>* Clone() const override {
        return new ClosureDispMethod_4R(*this);
    }

private:
    C* object;
    Method method;
};

// Installs a callback into a holder's slot: the old dispatcher is deleted and
// the slot receives a copy of `given` (null clears the slot). Installing the
// slot's own object again changes nothing.
template <typename Dispatcher>
void InstallClosure(Dispatcher*& slot, const Dispatcher* given) {
    if (slot == given) return;
    delete slot;
    slot = given ? given->Clone() : nullptr;
}

}  // namespace KW
