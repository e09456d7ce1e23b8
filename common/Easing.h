#pragma once
// Easing curves 0-45 for animated controls: Robert Penner's equations (as Qt
// gives them, with the small corrections of the exponential curves), four
// sine-based curves of our own, and curve objects with parameters for the
// elastic (29-32), back (33-36) and bounce (37-40) families. Each family comes
// as in, out, in-out and out-in, in that order.

#include <memory>
#include <mutex>

namespace Yul {

// A curve with parameters. The base class is linear.
class YXEasingCurveFunction {
public:
    enum Type { In = 0, Out = 1, InOut = 2, OutIn = 3 };
    static constexpr double kDefaultPeriod = 0.3;
    static constexpr double kDefaultAmplitude = 1.0;
    static constexpr double kDefaultOvershoot = 1.70158;

    explicit YXEasingCurveFunction(int type = In) : type(type) {}
    virtual ~YXEasingCurveFunction() = default;
    virtual double Value(double t) const;
    // A new object of the same kind with the type and the parameters its
    // value uses; the others take their defaults.
    virtual std::unique_ptr<YXEasingCurveFunction> Copy() const;

    int type;
    double period = kDefaultPeriod;
    double amplitude = kDefaultAmplitude;
    double overshoot = kDefaultOvershoot;

protected:
    // The parameters as used: negative ones (and a period of 0, which would
    // divide by zero) take their defaults.
    double UsedPeriod() const { return period > 0 ? period : kDefaultPeriod; }
    double UsedAmplitude() const { return amplitude >= 0 ? amplitude : kDefaultAmplitude; }
    double UsedOvershoot() const { return overshoot >= 0 ? overshoot : kDefaultOvershoot; }
};

class ElasticEase : public YXEasingCurveFunction {
public:
    using YXEasingCurveFunction::YXEasingCurveFunction;
    double Value(double t) const override;
    std::unique_ptr<YXEasingCurveFunction> Copy() const override;
};

class BackEase : public YXEasingCurveFunction {
public:
    using YXEasingCurveFunction::YXEasingCurveFunction;
    double Value(double t) const override;
    std::unique_ptr<YXEasingCurveFunction> Copy() const override;
};

class BounceEase : public YXEasingCurveFunction {
public:
    using YXEasingCurveFunction::YXEasingCurveFunction;
    double Value(double t) const override;
    std::unique_ptr<YXEasingCurveFunction> Copy() const override;
};

using EasingFunction = double (*)(double);

// The plain curve of a number (0-28, 41-44); null for numbers without one.
EasingFunction PlainEasingFunction(int number);

// The curve a transition runs along. Safe to change while a timer thread
// reads it.
class EasingCurve {
public:
    EasingCurve();
    ~EasingCurve();
    EasingCurve(const EasingCurve&) = delete;
    EasingCurve& operator=(const EasingCurve&) = delete;

    // Chooses curve n. Once a curve object exists, every later choice makes a
    // new object (keeping the parameters), so a plain number then gives a
    // linear base object; 45 only changes the number.
    void SetKind(int number);
    int Kind() const;
    // The curve at the progress, clamped to 0..1.
    double Value(double progress) const;

private:
    mutable std::mutex mutex_;
    int number_ = 0;
    std::unique_ptr<YXEasingCurveFunction> object_;
    EasingFunction function_;
};

} // namespace Yul
