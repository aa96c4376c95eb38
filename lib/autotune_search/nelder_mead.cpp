/*
 * Minimises a function without derivatives by moving a simplex of n + 1 points through n
 * dimensions. nelder_mead checks the sizes and hands over to search::run, which scores the
 * starting simplex and then repeats step, order and converged until the simplex is small enough or
 * the budget is spent. The sorting carries the rest: step, centroid, shrink and converged all take
 * the front vertex as the best and the back one as the worst, so order must follow each change.
 */
#include "autotune_search/nelder_mead.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace autotune {

namespace {

// The usual coefficients: reflection 1, expansion 2, contraction and shrink 1/2.
constexpr double reflection = 1.0;
constexpr double expansion = 2.0;
constexpr double contraction = 0.5;
constexpr double shrinkage = 0.5;

struct vertex {
    point at;
    double value;
};

// Best first; equal values keep their order, so ties never depend on sorting.
void order(std::vector<vertex>& simplex)
{
    std::stable_sort(simplex.begin(), simplex.end(),
                     [](const vertex& a, const vertex& b) { return a.value < b.value; });
}

// a + factor (b - a)
point along(const point& a, const point& b, double factor)
{
    point result(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        result[i] = a[i] + factor * (b[i] - a[i]);
    }
    return result;
}

// Distances are measured from the front vertex, so the simplex must be sorted first. Only
// positions count: equal values at points far apart do not end the search.
bool converged(const std::vector<vertex>& simplex, const point& tolerance)
{
    for (const vertex& v : simplex) {
        for (std::size_t i = 0; i < tolerance.size(); ++i) {
            if (std::abs(v.at[i] - simplex.front().at[i]) > tolerance[i]) {
                return false;
            }
        }
    }
    return true;
}

// Good for one run: simplex_ and evaluations_ start empty and only grow. The objective and
// settings are held by reference and must outlive the object.
class search {
public:
    search(const batch_objective& objective, const simplex_settings& settings)
        : objective_(objective), settings_(settings)
    {
    }

    simplex_result run(const point& start)
    {
        const std::size_t n = start.size();
        std::vector<point> first{start};
        for (std::size_t i = 0; i < n; ++i) {
            point moved = start;
            // A step of zero would leave the simplex flat along this axis, and no later move could
            // leave that plane, since each new point is a combination of existing ones.
            moved[i] += settings_.steps[i];
            first.push_back(moved);
        }
        const std::vector<double> values = evaluate(first);
        for (std::size_t i = 0; i < first.size(); ++i) {
            simplex_.push_back({first[i], values[i]});
        }
        order(simplex_);
        bool done = converged(simplex_, settings_.tolerance);
        // The budget is tested only between steps, so it can be overrun. With five axes a step
        // that ends in a shrink costs 1 + 1 + 5 = 7 evaluations, so a search at 199 of 200 may
        // finish at 206.
        while (!done && evaluations_ < settings_.max_evaluations &&
               (!settings_.more_allowed || settings_.more_allowed())) {
            step();
            order(simplex_);
            done = converged(simplex_, settings_.tolerance);
        }
        return {simplex_.front().at, simplex_.front().value, evaluations_, done};
    }

private:
    std::vector<double> evaluate(const std::vector<point>& points)
    {
        std::vector<double> values = objective_(points);
        // Callers index the values by point, so a short answer would be read past its end.
        if (values.size() != points.size()) {
            throw std::logic_error("objective returned a wrong number of values");
        }
        evaluations_ += static_cast<unsigned>(points.size());
        return values;
    }

    double evaluate(const point& p) { return evaluate(std::vector<point>{p}).front(); }

    // Mean of all vertices but the last, which must be the worst. The moves in step run along the
    // line through this point and that vertex.
    point centroid() const
    {
        point sum(simplex_.front().at.size(), 0.0);
        for (std::size_t v = 0; v + 1 < simplex_.size(); ++v) {
            for (std::size_t i = 0; i < sum.size(); ++i) {
                sum[i] += simplex_[v].at[i];
            }
        }
        for (double& value : sum) {
            value /= static_cast<double>(simplex_.size() - 1);
        }
        return sum;
    }

    void step()
    {
        // A reference into simplex_: assigning to it replaces the vertex in place.
        vertex& worst = simplex_.back();
        const double second_worst = simplex_[simplex_.size() - 2].value;
        const double best = simplex_.front().value;
        const point middle = centroid();
        // A negative factor goes past the middle, away from the worst. On one axis with the middle
        // at 2 and the worst at 5, the reflection lands at -1 and the expansion below at -4.
        const point reflected = along(middle, worst.at, -reflection);
        const double reflected_value = evaluate(reflected);
        if (reflected_value < best) {
            const point expanded = along(middle, worst.at, -expansion);
            const double expanded_value = evaluate(expanded);
            // The expansion is kept only if it beats the reflection, which is already better than
            // the old best.
            worst = expanded_value < reflected_value ? vertex{expanded, expanded_value}
                                                     : vertex{reflected, reflected_value};
            return;
        }
        // Beating the second worst means the new point will not be the worst again, so the next
        // step moves another vertex instead of reflecting this one back.
        if (reflected_value < second_worst) {
            worst = {reflected, reflected_value};
            return;
        }
        // Contract towards the better of the worst and its reflection.
        const bool outside = reflected_value < worst.value;
        // With the middle at 2, the worst at 5 and its reflection at -1, this tries 0.5 on the
        // outside or 3.5 on the inside.
        const point contracted = along(middle, outside ? reflected : worst.at, contraction);
        const double contracted_value = evaluate(contracted);
        // The contracted point must beat the very point it was drawn towards; otherwise no trial
        // on this line helped and the whole simplex shrinks.
        if (contracted_value < (outside ? reflected_value : worst.value)) {
            worst = {contracted, contracted_value};
            return;
        }
        shrink();
    }

    void shrink()
    {
        std::vector<point> moved;
        for (std::size_t v = 1; v < simplex_.size(); ++v) {
            // The best vertex stays, with its known value, and each other one moves halfway to it.
            // All are computed before any is stored, so they can be scored as one batch.
            moved.push_back(along(simplex_.front().at, simplex_[v].at, shrinkage));
        }
        const std::vector<double> values = evaluate(moved);
        for (std::size_t v = 1; v < simplex_.size(); ++v) {
            simplex_[v] = {moved[v - 1], values[v - 1]};
        }
    }

    const batch_objective& objective_;
    const simplex_settings& settings_;
    std::vector<vertex> simplex_;
    unsigned evaluations_ = 0;
};

} // namespace

simplex_result nelder_mead(const batch_objective& objective, const point& start, const simplex_settings& settings)
{
    if (start.empty() || settings.steps.size() != start.size() || settings.tolerance.size() != start.size()) {
        throw std::invalid_argument("nelder_mead: start, steps and tolerance must have one entry per axis");
    }
    return search(objective, settings).run(start);
}

} // namespace autotune
