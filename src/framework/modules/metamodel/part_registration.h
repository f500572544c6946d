#pragma once
// Registers the framework's metamodel part kinds with the manager: the model,
// child-metamodel, shadow-blob and collision parts by class id, the part of
// instances built from bare clumps, and the collision parts' post-tick
// updaters.
namespace TULM::Framework {

class MetaModelMgr;

void RegisterMetaModelParts(MetaModelMgr& mgr);

}  // namespace TULM::Framework
